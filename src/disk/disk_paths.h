// The device names of physical disks.
#pragma once

#include <string>

#include "base/format.h"

namespace dravik::disk {

[[nodiscard]] inline std::string PhysicalDrivePathA(int disk) {
  return FormatNarrow("\\\\.\\PhysicalDrive%d", {disk});
}
[[nodiscard]] inline std::u16string PhysicalDrivePathW(int disk) {
  return FormatWide(u"\\\\.\\PhysicalDrive%d", {disk});
}

// IOCTL_DISK_GET_DRIVE_LAYOUT's output buffer: the header and at most 15 entries.
inline constexpr std::uint32_t kLayoutBufferBytes = 512;

}  // namespace dravik::disk
