// The Win32 device name of a physical disk, built in this one place for the disk steps, the raw
// NTFS reader, the capture and the command.
#pragma once

#include <string>

namespace dravik::platform::win {

// "\\.\PhysicalDriveN".
[[nodiscard]] inline std::string PhysicalDrivePathA(int disk) {
  return "\\\\.\\PhysicalDrive" + std::to_string(disk);
}
[[nodiscard]] inline std::u16string PhysicalDrivePathW(int disk) {
  const std::string narrow = PhysicalDrivePathA(disk);
  return {narrow.begin(), narrow.end()};
}

}  // namespace dravik::platform::win
