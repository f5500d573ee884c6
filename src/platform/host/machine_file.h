// The one way the host adapters read a machine file (registry.reg, smbios.bin, wmi.ini, ini
// files).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dravik::platform::host {

// The bytes of the regular file at `path`; nothing when it is missing, is no regular file (a
// directory, a FIFO, a device), cannot be opened or read, or is larger than any machine file
// can be. Never blocks on a FIFO and never throws: each adapter turns nothing into its port's
// failure value.
std::optional<std::vector<std::uint8_t>> ReadMachineFile(const std::string& path) noexcept;

}  // namespace dravik::platform::host
