// The OEM answers of the SMBIOS table: the fixed-layout record after the "CNB1 " marker
// (NPC version, optical drive configuration) and the CPC version from the OEM Strings keywords.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "base/library.h"

namespace dravik::smbios {

inline constexpr char16_t kKXFlagKey[] = u"Software\\KXFlag";

// The 25 bytes after the last "CNB1 " marker; not terminated.
using CNB1Record = std::array<std::uint8_t, 25>;

// The record after the last marker; nothing when no marker with its whole record lies inside
// the data.
[[nodiscard]] std::optional<CNB1Record> FindCNB1Record(std::span<const std::uint8_t> data);

// The record from the firmware's table; nothing when the "Software\KXFlag" key exists or no
// record was obtained.
[[nodiscard]] std::optional<CNB1Record> GetBIOSMDIType11(Library& lib);

struct CheckedRecord {
  CNB1Record record;
  int version;
};
// The record and its record version (two decimal digits), or nothing below version 2.
[[nodiscard]] std::optional<CheckedRecord> CheckVersion(Library& lib);

[[nodiscard]] int GetNPCVersion(Library& lib);          // 0 to 2, -1
[[nodiscard]] int GetODDConfig(Library& lib);           // 0 to 5, -1
[[nodiscard]] int GetCPCVersionFromBios(Library& lib);  // 0 to 4, -1

}  // namespace dravik::smbios
