#include "dmi/cpc_options.h"

#include <cstdint>
#include <vector>

#include "base/text.h"
#include "dmi/vendor_library.h"
#include "smbios/option_keywords.h"
#include "smbios/smbios_table.h"

namespace dravik::dmi {

namespace {

using namespace smbios::options;

// GetVersionExW into a zeroed structure: a failed call reads as version 0.0.
platform::OsVersion WindowsVersion(Library& lib) {
  return lib.os().system.version().value_or(platform::OsVersion{});
}

bool IsWindows60(const platform::OsVersion& v) { return v.major == 6 && v.minor == 0; }

// One of the vendor library's texts: the size it asks for, a zero-filled buffer of exactly that
// size, the reader, and the text up to its terminator. Nothing when the size is 0, the reader
// fails or the text is not terminated inside the buffer.
template <class Size, class Read>
std::optional<std::string> VendorText(Library& lib, Size&& size, Read&& read) {
  const std::uint32_t bytes = size(lib);
  if (bytes == 0) return std::nullopt;
  std::vector<char> buffer(bytes, '\0');
  if (read(lib, std::span<char>(buffer)) == 0) return std::nullopt;
  return TerminatedText(buffer);
}

bool HasWriter(std::string_view upper) { return Has(upper, kHdRbdrw) || Has(upper, kBdrw); }

}  // namespace

std::optional<std::string> GetOEMStringsText(Library& lib) {
  const auto table = smbios::QuerySMBiosTables(lib);
  if (!table) return std::nullopt;
  const auto record = smbios::ReadOemStrings(table->bytes);
  if (!record) return std::nullopt;
  std::size_t length = 0;
  for (const auto s : record->strings) length += s.size();
  std::string text;
  text.reserve(length);
  for (const auto s : record->strings) text += s;
  return text;
}

std::string_view FbyteField(std::string_view text) {
  const std::size_t start = text.find("FBYTE");
  if (start == std::string_view::npos) return {};
  const std::string_view rest = text.substr(start);
  const std::size_t dot = rest.find('.');
  if (dot == std::string_view::npos) return {};
  return rest.substr(0, dot);
}

int GetCPCVersionFromOEMStrings(Library& lib) {
  if (WindowsVersion(lib).major < 6) return -1;
  const auto text = GetOEMStringsText(lib);
  if (!text) return -1;
  const std::string field(FbyteField(*text));
  const std::string upper = AsciiUpper<char>(*text);

  const bool codeWriter = Has(field, kCode4N) || Has(field, kCode5j);
  if (Has(upper, kCdsE) || Has(field, kCode5b)) return 0;
  if (Has(upper, kCdsD)) return HasWriter(upper) ? 4 : 1;
  if (Has(field, kCode5c)) return codeWriter ? 4 : 1;
  if (Has(upper, kCdsP)) return HasWriter(upper) ? 2 : 3;
  if (codeWriter) return 2;
  if (Has(field, kCode5d)) return 3;
  return -1;
}

int GetCPCVersionFromDMILib(Library& lib) {
  if (!IsWindows60(WindowsVersion(lib))) return -1;
  const auto text = VendorText(lib, QueryType1VersionSize, ReadType1Version);
  if (!text) return -1;
  const std::string upper = AsciiUpper<char>(*text);
  if (Has(upper, kCdsE)) return 0;
  if (Has(upper, kCdsD)) return 1;  // the writer keywords count only in the OEM strings
  if (Has(upper, kCdsP)) return HasWriter(upper) ? 2 : 3;
  return -1;
}

int GetCPCVersion(Library& lib) {
  const int fromOemStrings = GetCPCVersionFromOEMStrings(lib);
  if (fromOemStrings != -1) return fromOemStrings;
  return GetCPCVersionFromDMILib(lib);
}

int GetCPCTVOut(Library& lib) {
  if (!IsWindows60(WindowsVersion(lib))) return -1;
  const auto text = VendorText(lib, QueryAllOptionsSize, ReadAllOptions);
  if (!text) return -1;
  const std::string upper = AsciiUpper<char>(*text);
  if (!Has(upper, kTvOut)) return -1;
  if (Has(upper, kNtsc)) return 0;
  if (Has(upper, kPal)) return 1;
  return -1;
}

int GetBurnerType(Library& lib) {
  const auto text = GetOEMStringsText(lib);
  if (!text) return -1;
  const std::string_view field = FbyteField(*text);
  if (Has(field, kCode5j)) return 3;
  if (Has(field, kCode5h)) return 2;
  if (Has(field, kCode3Q)) return 1;
  if (Has(field, kCode3P)) return 0;
  return -1;
}

}  // namespace dravik::dmi
