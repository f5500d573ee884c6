#include "sysinfo/oem_config.h"

#include <array>

#include "base/text.h"

namespace dravik::sysinfo {

namespace {

constexpr std::array<std::u16string_view, 7> kSkuOptionCodes = {u"QR7", u"QT2", u"WX5", u"ZP9",
                                                                 u"WK3", u"VG6", u"YF8"};

bool FileMissing(Library& lib) { return !lib.os().files.existsW(kOemConfigPath); }

std::u16string Read(Library& lib, std::u16string_view key) {
  return lib.os().profiles.getString(u"BIOS Strings", std::u16string(key), u"",
                                     static_cast<std::uint32_t>(kBrandNameChars), kOemConfigPath);
}

std::u16string ReadUpper(Library& lib, std::u16string_view key) {
  return AsciiUpper<char16_t>(Read(lib, key));
}

bool IsSkuOptionCode(std::u16string_view value) {
  for (auto code : kSkuOptionCodes)
    if (value == code) return true;
  return false;
}

// The part both brand tests share once the brand holds "BRYM": a listed SKU says no.
int SkuAnswer(Library& lib) { return IsSkuOptionCode(ReadUpper(lib, u"SKUOptionConfig")) ? 0 : 1; }

}  // namespace

int IsBrymPlatform(Library& lib) {
  if (FileMissing(lib)) return -1;
  const std::u16string brand = ReadUpper(lib, u"BrandName");
  if (Contains<char16_t>(brand, u"TREMONTE")) return 1;
  if (!Contains<char16_t>(brand, u"BRYM")) return 0;
  return SkuAnswer(lib);
}

int IsCreateDesktopIcon(Library& lib) {
  if (FileMissing(lib)) return -1;
  const std::u16string brand = ReadUpper(lib, u"BrandName");
  if (Contains<char16_t>(brand, u"PREMIUM")) return 0;
  if (!Contains<char16_t>(brand, u"BRYM")) return 1;
  return SkuAnswer(lib);
}

int GetCNBInstallType(Library& lib) {
  if (FileMissing(lib)) return -1;
  const std::u16string odd = Read(lib, u"ODDConfigurationFlag");
  if (odd == u"3") return 3;
  if (odd == u"7") return 0;
  if (odd == u"8" || odd == u"9") return 1;
  if (odd == u"10") return 2;
  const std::u16string burning = Read(lib, u"BurningFlag");
  if (burning == u"2") return 2;
  if (burning == u"1") return 1;
  if (burning == u"0") return 0;
  return -1;
}

int GetBrandName(Library& lib, std::u16string& brand) {
  if (FileMissing(lib)) return -1;
  brand = Read(lib, u"BrandName");
  if (brand.size() > kBrandNameChars - 1) brand.resize(kBrandNameChars - 1);
  return 0;
}

}  // namespace dravik::sysinfo
