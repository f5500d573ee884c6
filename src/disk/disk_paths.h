// The device names of physical disks.
#pragma once

#include <string>

#include "base/format.h"

namespace dravik::disk {

inline std::string PhysicalDrivePathA(int disc) {
  return FormatNarrow("\\\\.\\PhysicalDrive%d", {disc});
}
inline std::u16string PhysicalDrivePathW(int disc) {
  return FormatWide(u"\\\\.\\PhysicalDrive%d", {disc});
}

// IOCTL_DISK_GET_DRIVE_LAYOUT's output buffer: the header and at most 15 entries.
inline constexpr std::uint32_t kLayoutBufferBytes = 512;

}  // namespace dravik::disk
