/* What Windows' own conversions give for every input of a code page, one line each:
 *   I <default char bytes> <unicode default char>   from GetCPInfoExW
 *   L <lo> <hi>             a lead byte range (double-byte code pages)
 *   W <unit> <bytes>        WideCharToMultiByte(cp, 0) of one UTF-16 unit of the BMP
 *   M <bytes> <units>       MultiByteToWideChar(cp, 0) of one byte, and of every lead byte
 *                           followed by every second byte
 * all in hexadecimal. Run under Wine by make-code-pages (which compares it with glibc's iconv)
 * and by the Windows ring's differential test.  cp_probe CP [W]   (W: the W lines only) */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

static void PrintBytes(const char* b, int n) {
  for (int i = 0; i < n; ++i) printf("%02X", (unsigned char)b[i]);
}

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const UINT cp = (UINT)strtoul(argv[1], NULL, 10);
  const int wideOnly = argc > 2 && strcmp(argv[2], "W") == 0;
  CPINFOEXW info;
  if (!GetCPInfoExW(cp, 0, &info)) {
    fprintf(stderr, "GetCPInfoExW(%u) failed: %lu\n", cp, GetLastError());
    return 1;
  }
  if (!wideOnly) {
    printf("I ");
    PrintBytes((const char*)info.DefaultChar, info.DefaultChar[1] ? 2 : 1);
    printf(" %04X\n", info.UnicodeDefaultChar);
    for (int i = 0; i + 1 < MAX_LEADBYTES && info.LeadByte[i]; i += 2)
      printf("L %02X %02X\n", info.LeadByte[i], info.LeadByte[i + 1]);
  }
  for (unsigned u = 0; u <= 0xFFFF; ++u) {
    const WCHAR w = (WCHAR)u;
    char out[16];
    const int n = WideCharToMultiByte(cp, 0, &w, 1, out, sizeof out, NULL, NULL);
    printf("W %04X ", u);
    PrintBytes(out, n > 0 ? n : 0);
    printf("\n");
  }
  if (wideOnly) return 0;
  for (unsigned b = 0; b < 256; ++b) {
    const char in[2] = {(char)b, (char)0};
    WCHAR out[8];
    const int n = MultiByteToWideChar(cp, 0, in, 1, out, 8);
    printf("M %02X", b);
    for (int i = 0; i < n; ++i) printf(" %04X", out[i]);
    printf("\n");
    if (!IsDBCSLeadByteEx(cp, (BYTE)b)) continue;
    for (unsigned t = 0; t < 256; ++t) {
      const char pair[2] = {(char)b, (char)t};
      const int m = MultiByteToWideChar(cp, 0, pair, 2, out, 8);
      printf("M %02X%02X", b, t);
      for (int i = 0; i < m; ++i) printf(" %04X", out[i]);
      printf("\n");
    }
  }
  return 0;
}
