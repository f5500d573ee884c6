/* What Windows answers about geo ids, run under Wine by make-nations:
 *   geo_probe ids    every id GetGeoInfoA(GEO_ISO3) gives a code for ("id|code", sorted by id):
 *                    the nations and regions EnumSystemGeoID lists and every id below 2^28,
 *                    which also finds the ones it does not list (Netherlands Antilles)
 *   geo_probe text   how GetUserGeoID reads the "Nation" text, for every UTF-16 unit X: the
 *                    ids it gives for X"94", "1"X and XX"94" ("unit|a|b|c" where they are not
 *                    those of a letter: 0, 1, 0) */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

static GEOID ids[1 << 16];
static int count;

static BOOL CALLBACK Collect(GEOID id) {
  if (count < (int)(sizeof ids / sizeof ids[0])) ids[count++] = id;
  return TRUE;
}

static int ById(const void* a, const void* b) {
  const GEOID x = *(const GEOID*)a, y = *(const GEOID*)b;
  return x < y ? -1 : x > y;
}

static int Known(GEOID id, char* code) {
  memset(code, 0, 20);
  return GetGeoInfoA(id, GEO_ISO3, code, 20, 0) > 0 && code[0] != '\0';
}

static int Ids(void) {
  if (!EnumSystemGeoID(GEOCLASS_NATION, 0, Collect) || !EnumSystemGeoID(GEOCLASS_REGION, 0, Collect)) {
    fprintf(stderr, "EnumSystemGeoID failed: %lu\n", GetLastError());
    return 1;
  }
  char code[20];
  for (GEOID id = 0; id < (1 << 28); ++id)
    if (Known(id, code) && count < (int)(sizeof ids / sizeof ids[0])) ids[count++] = id;
  qsort(ids, (size_t)count, sizeof ids[0], ById);
  for (int i = 0; i < count; ++i)
    if ((i == 0 || ids[i] != ids[i - 1]) && Known(ids[i], code)) printf("%ld|%s\n", (long)ids[i], code);
  return 0;
}

static HKEY geo;

static long Read(const WCHAR* text) {
  RegSetValueExW(geo, L"Nation", 0, REG_SZ, (const BYTE*)text, (DWORD)((wcslen(text) + 1) * 2));
  return (long)GetUserGeoID(GEOCLASS_NATION);
}

static int Text(void) {
  if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\International\\Geo", 0, NULL, 0,
                      KEY_ALL_ACCESS, NULL, &geo, NULL) != ERROR_SUCCESS)
    return 1;
  for (unsigned u = 1; u <= 0xFFFF; ++u) {
    const WCHAR x = (WCHAR)u;
    const WCHAR a[] = {x, L'9', L'4', 0}, b[] = {L'1', x, 0}, c[] = {x, x, L'9', L'4', 0};
    const long ra = Read(a), rb = Read(b), rc = Read(c);
    if (ra != 0 || rb != 1 || rc != 0) printf("%04X|%ld|%ld|%ld\n", u, ra, rb, rc);
  }
  RegDeleteValueW(geo, L"Nation");
  RegCloseKey(geo);
  return 0;
}

int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "text") == 0) return Text();
  return Ids();
}
