// The firmware table of the simulated machine: smbios.bin in the layout `dmidecode --dump-bin`
// writes (the entry point at offset 0, its table address rewritten to 32, the table there), so a
// dump taken on a real machine plugs straight in and the same file can be decoded by
// `dmidecode --from-dump`.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace dravik::platform::host {

struct SmbiosDump {
  std::uint8_t major = 0;
  std::uint8_t minor = 0;
  std::vector<std::uint8_t> table;  // the structure table alone, as WMI's SMBiosData holds it
};

// Reads the entry point at offset 0: "_SM3_" (SMBIOS 3.x), "_SM_" (2.x) or the legacy "_DMI_"
// (DMI 2.0, the version in BCD). The table is taken from the address and length the entry point
// gives, cut at the end of the file. Nothing for any other start or an entry point cut short.
// Checksums are not verified here; dmidecode verifies them.
[[nodiscard]] std::optional<SmbiosDump> ParseSmbiosDump(std::span<const std::uint8_t> bytes);

// What is wrong with the file, one sentence each, in dmidecode's words where dmidecode has them:
// no entry point, an entry point or table cut short, structures that run past the table's end
// or fewer of them than announced. Empty for a sound file.
[[nodiscard]] std::vector<std::string> SmbiosDumpProblems(std::span<const std::uint8_t> bytes);

}  // namespace dravik::platform::host
