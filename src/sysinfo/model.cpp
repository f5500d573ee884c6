#include "sysinfo/model.h"

#include <algorithm>

#include "base/text.h"
#include "smbios/wmi_query.h"

namespace dravik::sysinfo {

namespace {

constexpr char16_t kOverrideKey[] = u"Software\\KXFlag";
constexpr char16_t kCimNamespace[] = u"ROOT\\cimv2";
constexpr std::size_t kPlatformValueBytes = 2 * kPlatformChars;
constexpr int kPlatformReadAttempts = 4;

bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

std::unique_ptr<platform::RegistryKey> OpenOverride(Library& lib) {
  return lib.os().registry.open(platform::Hive::LocalMachine, kOverrideKey,
                                platform::win::kKeyRead);
}

}  // namespace

std::string NarrowBounded(Library& lib, std::u16string_view wide, std::size_t maxBytes) {
  // The conversion takes the text up to its terminator; a BSTR may hold NULs before its end.
  wide = wide.substr(0, wide.find(u'\0'));
  std::string narrow = lib.os().system.wideToAnsi(wide);
  if (narrow.size() <= maxBytes) return narrow;
  // The longest prefix of whole characters whose conversion fits: the byte count grows with the
  // prefix, so a binary search over the prefix length finds it.
  auto boundary = [&wide](std::size_t n) {
    return n > 0 && n < wide.size() && IsLowSurrogate(wide[n]) ? n - 1 : n;  // keep pairs whole
  };
  std::size_t fits = 0, tooLong = wide.size();
  while (tooLong - fits > 1) {
    const std::size_t mid = fits + (tooLong - fits) / 2;
    if (lib.os().system.wideToAnsi(wide.substr(0, boundary(mid))).size() <= maxBytes)
      fits = mid;
    else
      tooLong = mid;
  }
  return lib.os().system.wideToAnsi(wide.substr(0, boundary(fits)));
}

int GetKXModel(Library& lib) {
  if (auto key = OpenOverride(lib)) {
    // The buffer starts as 1 and the query overwrites what it delivers, whatever the type.
    platform::RegistryValue value{platform::QueryStatus::Ok, platform::win::kRegDword, {1, 0, 0, 0}};
    const platform::RegistryValue read = key->query(u"KXModel", 4);
    if (read.status == platform::QueryStatus::Ok)
      std::copy_n(read.data.begin(), std::min(read.data.size(), value.data.size()), value.data.begin());
    return static_cast<int>(*value.dword());
  }
  int result = 0;
  const smbios::WmiStep step = smbios::RunWmiQuery(
      lib, kCimNamespace, u"SELECT * FROM Win32_ComputerSystem", [&](platform::WmiObject& o) {
        platform::Variant model;
        o.get(u"Model", model);
        if (model.vt != platform::win::kVtBstr) return false;
        const std::string name = NarrowBounded(lib, model.text, kPlatformChars - 1);
        if (Contains<char>(name, "Tremonte"))
          result = 1;
        else if (Contains<char>(name, "Castavel"))
          result = 2;
        return true;
      });
  return step == smbios::WmiStep::None ? result : 0;
}

int GetKXPlatform(Library& lib, std::optional<std::string>& platformText) {
  if (auto key = OpenOverride(lib)) {
    platform::RegistryValue read =
        key->query(u"KXPlatform", static_cast<std::uint32_t>(kPlatformValueBytes));
    // A longer value is still the override: read it whole, at the size the registry reports
    // (again if it grew meanwhile), and cut it below.
    for (int attempt = 0; attempt < kPlatformReadAttempts && read.status == platform::QueryStatus::MoreData &&
                          read.needed > 0;
         ++attempt)
      read = key->query(u"KXPlatform", read.needed);
    if (read.status == platform::QueryStatus::Ok) {
      platformText = NarrowBounded(lib, read.text(), kPlatformChars - 1);
      return 1;
    }
  }
  // Which step failed does not matter here: no text is the answer either way.
  static_cast<void>(smbios::RunWmiQuery(lib, kCimNamespace, u"SELECT * FROM Win32_BaseBoard",
                      [&](platform::WmiObject& o) {
                        platform::Variant product;
                        o.get(u"Product", product);
                        if (product.vt != platform::win::kVtBstr) return false;
                        platformText = NarrowBounded(lib, product.text, kPlatformChars - 1);
                        return true;
                      }));
  return 0;
}

}  // namespace dravik::sysinfo
