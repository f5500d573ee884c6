// The simulated Windows machine of the host build: a directory laid out like a small Wine
// prefix (registry.reg, disks/, dosdevices/, drive_c/, system32/, smbios.bin, wmi.ini).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/sim/windows_path.h"

namespace dravik::platform::host {

inline constexpr char kUnreadableSuffix[] = ".unreadable";

class Machine {
 public:
  // The directory named by DRAVIK_MACHINE; an empty machine (no registry, no drives) when unset.
  static Machine FromEnvironment();
  explicit Machine(std::string root);

  const std::string& root() const { return root_; }
  bool present() const { return !root_.empty(); }

  // The POSIX path a Windows path names on this machine: drive paths through dosdevices/
  // (names matched without regard to case where the exact one is missing), \\.\PhysicalDriveN
  // to disks/PhysicalDriveN, \\.\X: to the drive letter's link; an absolute POSIX path passes
  // through with its backslashes as separators. Nothing when the path names no place here.
  std::optional<std::string> resolve(std::u16string_view windowsPath) const;

  // A file of the machine's own (registry.reg, smbios.bin, wmi.ini, ...): root/name.
  std::string file(std::string_view name) const;

  // A file a capture found on the machine but could not read: there is no file at `path`, and
  // an empty `path` + ".unreadable" beside it says so. It exists, and no open of it succeeds.
  static bool MarkedUnreadable(const std::string& path);

  // For the machine's system32/Velbrix.dll when it is missing and system32/Velbrix.cfg is
  // there (a capture's vendor texts): the vendor library's stand-in that stands for it, the
  // installed one (lib/dravik/stand-ins/ beside this library) or the build tree's
  // (stand-ins/); nothing otherwise.
  std::optional<std::string> standInFor(const std::string& path) const;

  // dosdevices/x: for a drive letter (either case); empty when the letter is not A to Z or
  // there is no machine.
  std::string driveLink(char16_t letter) const;

 private:
  std::string root_;
};

}  // namespace dravik::platform::host
