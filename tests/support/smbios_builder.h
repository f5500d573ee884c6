// Builds SMBIOS structure tables for the tests and the demo: structures with their string sets,
// the usual types with their standard layouts, and the dump file that `dmidecode --dump-bin`
// writes (entry point, then the table at offset 32), so the same table can be handed to
// dmidecode, to the host machine's smbios.bin and to the fake's WMI.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "fake_platform.h"

namespace dravik::testing {

using Bytes = std::vector<std::uint8_t>;

class SmbiosBuilder {
 public:
  // A structure: the fields after the four header bytes, and its strings (numbered from 1).
  // `length` overrides the Length byte (0: four plus the fields).
  SmbiosBuilder& add(std::uint8_t type, Bytes fields, std::vector<std::string> strings = {},
                     std::uint8_t length = 0);
  // Bytes appended as they stand, for tables that break the rules.
  SmbiosBuilder& raw(const Bytes& bytes);

  // Type 0 (BIOS Information, the 2.0 layout): vendor, version and date strings.
  SmbiosBuilder& biosInfo(const std::string& vendor = "Dravik Test BIOS",
                          const std::string& version = "1.0");
  // Type 1 (System Information). `length`: 0x08 (2.0), 0x19 (2.1 to 2.3), 0x1B (2.4 and later).
  SmbiosBuilder& systemInfo(const std::string& product, const std::string& serial,
                            const std::array<std::uint8_t, 16>& uuid = {},
                            std::uint8_t length = 0x1B);
  // Type 3 (System Enclosure): the OEM-defined field at 0Dh; length 0x15 (2.3 and later).
  SmbiosBuilder& enclosure(std::uint32_t oemDefined, std::uint8_t length = 0x15);
  // Type 11 (OEM Strings).
  SmbiosBuilder& oemStrings(const std::vector<std::string>& strings);
  // Type 127 (End of Table).
  SmbiosBuilder& endOfTable();

  const Bytes& table() const { return table_; }
  std::uint16_t structures() const { return count_; }
  std::uint16_t largestStructure() const { return largest_; }

 private:
  Bytes table_;
  std::uint16_t count_ = 0;
  std::uint16_t largest_ = 0;
};

// The dmidecode dump file: a "_SM_" entry point for major versions below 3, "_SM3_" from 3 on,
// with the table address set to 32 and the checksums right, then the table.
Bytes SmbiosDump(const SmbiosBuilder& builder, std::uint8_t major, std::uint8_t minor);

// The 25 bytes after "CNB1 ": the record version, then filler with the four interpreted digits
// (at 12, 14, 17 and 19) placed.
std::string CnbRecord(const std::string& version, char at12, char at14, char at17, char at19);

// The fake's MSSmBios_RawSMBiosTables instance for a table.
testing::WmiInstance SmbiosInstance(std::uint8_t major, std::uint8_t minor, const Bytes& table);
// Replaces the fake machine's MSSmBios_RawSMBiosTables instances with this one.
void InstallSmbios(testing::FakePlatform& machine, std::uint8_t major, std::uint8_t minor,
                   const Bytes& table);

}  // namespace dravik::testing
