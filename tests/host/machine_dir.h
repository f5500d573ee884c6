// A simulated machine directory for one test: made under /tmp, removed with the object.
#pragma once

#include <string>
#include <string_view>

namespace dravik::testing {

class MachineDir {
 public:
  // dosdevices/c: -> ../drive_c, and empty drive_c/, system32/ and disks/.
  MachineDir();
  ~MachineDir();
  MachineDir(const MachineDir&) = delete;
  MachineDir& operator=(const MachineDir&) = delete;

  const std::string& root() const { return root_; }
  std::string path(std::string_view relative) const { return root_ + "/" + std::string(relative); }

  // Writes a file below the root, making its folders; `mode` 0755 makes a program.
  void write(std::string_view relative, std::string_view bytes, unsigned mode = 0644) const;
  void makeDirectory(std::string_view relative) const;
  void link(std::string_view relative, std::string_view target) const;
  std::string read(std::string_view relative) const;
  bool exists(std::string_view relative) const;

 private:
  std::string root_;
};

// The bytes iconv makes of UTF-8 text in another encoding ("UTF-16LE", "CP1252", ...). Fails
// the test when iconv is not there (scripts/setup-deps installs it with libc-bin).
std::string Iconv(std::string_view utf8, const std::string& to);

// What a shell command prints on its standard output; fails the test when it cannot be run or
// does not exit 0.
std::string CommandOutput(const std::string& command);

}  // namespace dravik::testing
