// What a Windows path names on the simulated machine, decided from the text alone; the machine
// adapter (platform/host/machine.cpp) then looks at the directory to find the file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dravik::platform::host {

// Where the host build says Windows lives; the system directory maps to the machine's system32/.
inline constexpr std::u16string_view kWindowsDirectory = u"C:\\WINDOWS";
inline constexpr std::u16string_view kSystemDirectory = u"C:\\WINDOWS\\system32";

struct WindowsPath {
  enum class Kind {
    None,           // names no place (empty, UNC, an unknown device)
    PhysicalDrive,  // \\.\PhysicalDriveN: `name` is "PhysicalDriveN"
    Volume,         // \\.\X:: `drive`
    Host,           // an absolute POSIX path, or one relative to the current directory: `name`
    SystemFolder,   // below the system directory: `parts` below it
    Drive,          // below a drive's root: `drive`, `parts`
  };
  Kind kind = Kind::None;
  std::string name;
  char16_t drive = 0;
  std::vector<std::u16string> parts;  // "." dropped, ".." taken back, never above the root
};

// The path up to its first NUL, as the Win32 calls see it. Device names and the system
// directory are matched without regard to case; backslashes and slashes both separate.
[[nodiscard]] WindowsPath ParseWindowsPath(std::u16string_view path);

[[nodiscard]] bool IsDriveLetter(char16_t c);

}  // namespace dravik::platform::host
