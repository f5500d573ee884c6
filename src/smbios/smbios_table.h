// The firmware's SMBIOS structure table as WMI gives it ("SMBiosData" of
// MSSmBios_RawSMBiosTables), the walk over its structures and the three parsed structure types.
// Every read is bounds-checked against the table bytes: a hostile table gives "not found" or an
// absent field, never a read outside the data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/library.h"
#include "base/result.h"
#include "smbios/wmi_query.h"

namespace dravik::smbios {

inline constexpr std::uint8_t kTypeSystemInformation = 1;
inline constexpr std::uint8_t kTypeSystemEnclosure = 3;
inline constexpr std::uint8_t kTypeOemStrings = 11;

inline constexpr char16_t kSmbiosNamespace[] = u"ROOT\\WMI";
inline constexpr char16_t kSmbiosQuery[] = u"SELECT * FROM MSSmBios_RawSMBiosTables";

// The structure table as WMI handed it over, and the version the firmware reported with it.
struct SmbiosTable {
  SmbiosVersion version;
  std::vector<std::uint8_t> bytes;
  std::uint32_t unreadElements = 0;  // array elements WMI could not hand over; 0 in `bytes`
};

// Strings point into the table bytes: they live as long as the caller's table holds them.
struct SystemInfoRecord {
  std::optional<std::string_view> productName;  // string number at 05h
  std::optional<std::string_view> serialNumber;  // string number at 07h
  std::array<std::uint8_t, 16> uuid{};          // 08h to 17h, table order
};

struct EnclosureRecord {
  std::array<std::uint8_t, 4> oemDefined{};  // 0Dh to 10h, table order
};

struct OemStringsRecord {
  std::uint8_t count = 0;                       // the byte at 04h
  std::vector<std::string_view> strings;        // strings 1 to count that the set holds
};

// One structure inside the table: its formatted area (header included, as long as its Length
// byte says) and its string set (from the end of the formatted area up to the closing NUL pair).
struct StructureView {
  std::span<const std::uint8_t> formatted;
  std::span<const std::uint8_t> strings;
};

// Fetches the table through WMI; nothing when a step fails or no instance gives a byte array.
// The version bytes the firmware reports overwrite the library's, which the table carries: an
// instance that reports none leaves those of an earlier call.
[[nodiscard]] std::optional<SmbiosTable> QuerySMBiosTables(Library& lib);
// The same, or why there is none: the WMI step that failed (the step is its name, the code
// Errc::kReadFailed), or the query ran and no instance gave a byte array (step "SMBiosData",
// Errc::kAbsent).
[[nodiscard]] Result<SmbiosTable> FetchSmbiosTable(Library& lib);

// The offset of the first structure of type `type` after the table's first structure; nothing
// when there is none or the walk meets a structure that does not lie wholly inside the data.
[[nodiscard]] std::optional<std::size_t> FindSMBiosStructure(std::span<const std::uint8_t> data,
                                               std::uint8_t type);

// The structure whose header starts at `offset`; nothing when it does not lie wholly inside the
// data (header, formatted area, string set and its closing NUL pair).
[[nodiscard]] std::optional<StructureView> StructureAt(std::span<const std::uint8_t> data, std::size_t offset);

// String `number` (counted from 1) of the set that starts at the beginning of `strings`; nothing
// for 0, for a number beyond the set's last string, or for a string not terminated in `strings`.
[[nodiscard]] std::optional<std::string_view> GetSMBiosString(std::span<const std::uint8_t> strings,
                                                unsigned number);

// Whether the SMBIOS version is at least major.minor, compared as one version number.
[[nodiscard]] bool VersionAtLeast(const SmbiosVersion& version, std::uint8_t major, std::uint8_t minor);

// The record when the structure exists. A versioned field is taken only when the version allows
// it and the field lies inside the structure's formatted area.
[[nodiscard]] std::optional<SystemInfoRecord> ReadSystemInfo(std::span<const std::uint8_t> data,
                                                             const SmbiosVersion& version);
[[nodiscard]] std::optional<EnclosureRecord> ReadEnclosureInfo(std::span<const std::uint8_t> data,
                                                               const SmbiosVersion& version);
[[nodiscard]] std::optional<OemStringsRecord> ReadOemStrings(std::span<const std::uint8_t> data);

// The same over a fetched table, at the version it came with.
[[nodiscard]] inline std::optional<SystemInfoRecord> ReadSystemInfo(const SmbiosTable& table) {
  return ReadSystemInfo(table.bytes, table.version);
}
[[nodiscard]] inline std::optional<EnclosureRecord> ReadEnclosureInfo(const SmbiosTable& table) {
  return ReadEnclosureInfo(table.bytes, table.version);
}

}  // namespace dravik::smbios
