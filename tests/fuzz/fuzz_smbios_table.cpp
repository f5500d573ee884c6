// The SMBIOS table walk and its parsers over any bytes: the structure search for every type the
// library asks for, the string sets, the three structure readers at each version gate, and the
// "CNB1 " record search.
#include <array>
#include <cstdint>

#include "fuzz_support.h"
#include "smbios/oem_record.h"
#include "smbios/smbios_table.h"

using namespace dravik;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::span<const std::uint8_t> data(bytes, size);
  using fuzz::Check;
  using fuzz::Inside;

  for (const std::uint8_t type : {0, 1, 3, 11, 127}) {
    const auto offset = smbios::FindSMBiosStructure(data, type);
    if (!offset) continue;
    Check(*offset > 0 && *offset < size, "structure offset inside the table");
    const auto s = smbios::StructureAt(data, *offset);
    Check(s.has_value(), "a found structure lies inside the table");
    Check(s->formatted.size() >= 4 && s->formatted[0] == type, "found structure has the type");
    Check(s->strings.size() >= 2, "a string set ends with its NUL pair");
    for (unsigned n = 0; n < 6; ++n) {
      const auto text = smbios::GetSMBiosString(s->strings, n);
      if (!text) continue;
      Check(n != 0 && !text->empty() && Inside(*text, data), "string inside the set");
      Check(text->find('\0') == std::string_view::npos, "string without NUL");
    }
  }
  for (unsigned n = 0; n < 4; ++n)
    if (const auto text = smbios::GetSMBiosString(data, n)) Check(Inside(*text, data), "string");

  constexpr std::array<SmbiosVersion, 6> versions = {
      {{2, 0}, {2, 1}, {2, 2}, {2, 4}, {3, 0}, {0xFF, 0xFF}}};
  for (const auto& v : versions) {
    if (const auto system = smbios::ReadSystemInfo(data, v)) {
      if (system->productName) Check(Inside(*system->productName, data), "product name");
      if (system->serialNumber) Check(Inside(*system->serialNumber, data), "serial number");
    }
    static_cast<void>(smbios::ReadEnclosureInfo(data, v));  // the read itself is what is fuzzed
  }
  if (const auto oem = smbios::ReadOemStrings(data)) {
    Check(oem->strings.size() <= oem->count, "no more strings than the count");
    for (const auto s : oem->strings) Check(Inside(s, data), "OEM string");
  }

  if (smbios::FindCNB1Record(data)) Check(size >= 30, "record inside the data");
  return 0;
}
