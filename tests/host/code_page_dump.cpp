// The host build's conversions for every input of a code page, as the W and M lines that
// tools/code-pages/cp_probe.c prints for Windows' own under Wine, so the two compare with diff:
//   dravik_code_page_dump CP [W] [--iconv-only]
// W: the W lines only; --iconv-only: iconv without what was taken from Windows.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/host/code_page.h"

using dravik::platform::host::CodePage;

namespace {

void PrintUnits(const std::u16string& units) {
  for (char16_t u : units) std::printf(" %04X", static_cast<unsigned>(u));
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const auto number = static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10));
  bool wideOnly = false, iconvOnly = false;
  for (int i = 2; i < argc; ++i) {
    wideOnly |= std::strcmp(argv[i], "W") == 0;
    iconvOnly |= std::strcmp(argv[i], "--iconv-only") == 0;
  }
  if (!CodePage::Known(number)) {
    std::fprintf(stderr, "code page %u is not one the host build converts with\n", number);
    return 1;
  }
  const CodePage page(number, iconvOnly ? CodePage::Source::IconvOnly : CodePage::Source::Windows);
  for (unsigned u = 0; u <= 0xFFFF; ++u) {
    std::printf("W %04X ", u);
    for (char c : page.toAnsi(std::u16string(1, static_cast<char16_t>(u))))
      std::printf("%02X", static_cast<unsigned char>(c));
    std::printf("\n");
  }
  if (wideOnly) return 0;
  for (unsigned b = 0; b < 256; ++b) {
    std::printf("M %02X", b);
    PrintUnits(page.toWide(std::string(1, static_cast<char>(b))));
    if (!page.isLeadByte(static_cast<std::uint8_t>(b))) continue;
    for (unsigned t = 0; t < 256; ++t) {
      std::printf("M %02X%02X", b, t);
      PrintUnits(page.toWide(std::string{static_cast<char>(b), static_cast<char>(t)}));
    }
  }
  return 0;
}
