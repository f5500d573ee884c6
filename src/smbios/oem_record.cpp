#include "smbios/oem_record.h"

#include <string>

#include "smbios/option_keywords.h"
#include "smbios/smbios_table.h"
#include "smbios/wmi_query.h"

namespace dravik::smbios {

namespace {

constexpr std::array<std::uint8_t, 5> kMarker = {'C', 'N', 'B', '1', ' '};
constexpr std::size_t kMarkerAndRecord = kMarker.size() + std::tuple_size_v<CNB1Record>;

int StepNumber(WmiStep step) {
  switch (step) {
    case WmiStep::CoInitialize: return 1;
    case WmiStep::CreateLocator: return 3;
    case WmiStep::ConnectServer: return 4;
    case WmiStep::SetProxyBlanket: return 5;
    case WmiStep::ExecQuery: return 6;
    case WmiStep::None: break;
  }
  return 0;
}

}  // namespace

std::optional<CNB1Record> FindCNB1Record(std::span<const std::uint8_t> data) {
  if (data.size() < kMarker.size()) return std::nullopt;
  std::optional<std::size_t> match;
  for (std::size_t pos = 0; pos + kMarker.size() <= data.size(); ++pos) {
    bool same = true;
    for (std::size_t i = 0; i < kMarker.size() && same; ++i) same = data[pos + i] == kMarker[i];
    if (same) match = pos;
  }
  if (!match || *match + kMarkerAndRecord > data.size()) return std::nullopt;
  CNB1Record record;
  for (std::size_t i = 0; i < record.size(); ++i) record[i] = data[*match + kMarker.size() + i];
  return record;
}

std::optional<CNB1Record> GetBIOSMDIType11(Library& lib) {
  auto key = lib.os().registry.open(platform::Hive::LocalMachine, kKXFlagKey,
                                    platform::win::kKeyRead);
  lib.TraceA("Enter GetBIOSMDIType11()");
  if (key) return std::nullopt;  // the key's mere presence turns the record off

  std::optional<CNB1Record> result;
  const WmiStep step = RunWmiQuery(lib, kSmbiosNamespace, kSmbiosQuery, [&](platform::WmiObject& o) {
    platform::Variant data;
    o.get(u"SMBiosData", data);
    if ((data.vt & platform::win::kVtArray) == 0) return false;
    // An element that could not be read is traced and the copy goes on (it reads as 0).
    for (std::uint32_t i = 0; i < data.unreadElements; ++i) lib.TraceA("SafeArrayGetElement FAILED\n");
    const std::vector<std::uint8_t> copy = data.bytes;
    result = FindCNB1Record(copy);
    return true;
  });
  if (step != WmiStep::None) {
    lib.TraceA("Leave GetKXFlag() on Step %d and Return = %d", {StepNumber(step), 0});
    return std::nullopt;
  }
  lib.TraceA("Leave GetKXFlag() on Complete and Return = %d", {result ? 1 : 0});
  return result;
}

std::optional<CheckedRecord> CheckVersion(Library& lib) {
  const auto record = GetBIOSMDIType11(lib);
  if (!record) {
    lib.TraceA("GetBIOSMDIType11 Failed!");
    return std::nullopt;
  }
  CheckedRecord checked{*record, 10 * ((*record)[0] - 48) + ((*record)[1] - 48)};
  lib.TraceA("CheckVersion() SMBios Version = %d", {checked.version});
  if (checked.version < 2) return std::nullopt;
  return checked;
}

int GetNPCVersion(Library& lib) {
  if (const auto checked = CheckVersion(lib)) {
    const std::uint8_t digit = checked->record[checked->version == 2 ? 12 : 14];
    if (digit >= '0' && digit <= '2') return digit - '0';
  }
  const auto table = QuerySMBiosTables(lib);
  if (!table) return -1;
  const auto enclosure = ReadEnclosureInfo(*table);
  if (!enclosure) return -1;
  const std::uint8_t value = enclosure->oemDefined[1];
  return value < 3 ? value : -1;
}

int GetODDConfig(Library& lib) {
  const auto checked = CheckVersion(lib);
  if (!checked) return -1;
  const auto digit =
      static_cast<std::uint8_t>(checked->record[checked->version == 2 ? 17 : 19] - '0');
  return digit < 6 ? digit : -1;
}

int GetCPCVersionFromBios(Library& lib) {
  const auto table = QuerySMBiosTables(lib);
  if (!table) return -1;
  const auto oem = ReadOemStrings(table->bytes);
  if (!oem) return -1;
  std::string joined;
  for (const auto s : oem->strings) joined += s;

  using namespace options;
  const bool hd = Has(joined, kHdRbdrw);
  if (Has(joined, kCdsE)) return 0;
  if (Has(joined, kCdsD)) return hd ? 4 : 1;
  if (Has(joined, kCdsP)) return hd ? 2 : 3;
  return -1;
}

}  // namespace dravik::smbios
