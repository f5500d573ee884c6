#include "platform/host/machine.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <vector>

#include "platform/host/environment.h"
#include "platform/host/sim/encoding.h"

namespace dravik::platform::host {

namespace {

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The entry of `dir` whose name equals `name` without regard to case; nothing when none does.
std::optional<std::string> FindFolded(const std::string& dir, std::u16string_view name) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return std::nullopt;
  std::optional<std::string> found;
  while (dirent* e = readdir(d)) {
    const std::string entry = e->d_name;
    if (entry == "." || entry == "..") continue;
    if (EqualsFolded(Utf8ToWide(entry), name)) {
      found = entry;
      break;
    }
  }
  closedir(d);
  return found;
}

// Walks the components below `base`: the exact name where it exists, else a name that differs
// only by case, else the name as given (a file about to be made). Once one is missing, the rest
// cannot exist either.
std::string Walk(std::string path, const std::vector<std::u16string>& parts) {
  bool missing = false;
  for (const auto& part : parts) {
    const std::string exact = WideToUtf8(part);
    std::string next = path + "/" + exact;
    if (!missing && !Exists(next)) {
      if (auto folded = FindFolded(path, part)) {
        next = path + "/" + *folded;
      } else {
        missing = true;
      }
    }
    path = std::move(next);
  }
  return path;
}

}  // namespace

Machine Machine::FromEnvironment() {
  const auto dir = environment::MachineDirectory();
  if (!dir) return Machine("");
  // Made absolute now, so a later change of the current directory does not move the machine.
  char resolved[PATH_MAX];
  if (realpath(dir->c_str(), resolved) != nullptr) return Machine(resolved);
  return Machine(*dir);
}

Machine::Machine(std::string root) : root_(std::move(root)) {
  while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
}

std::optional<std::string> Machine::standInFor(const std::string& path) const {
  if (!present()) return std::nullopt;
  const std::string dir = root_ + "/system32/";
  if (path.size() != dir.size() + 11 || path.compare(0, dir.size(), dir) != 0) return std::nullopt;
  std::string name = path.substr(dir.size());
  for (auto& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (name != "velbrix.dll" || Exists(path) || !Exists(dir + "Velbrix.cfg")) return std::nullopt;
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&Machine::MarkedUnreadable), &info) == 0 || info.dli_fname == nullptr)
    return std::nullopt;
  const std::string self = info.dli_fname;
  const std::string here = self.substr(0, self.find_last_of('/') + 1);
  // Beside an installed library (lib/) or command (bin/), or in the build tree.
  for (const std::string& candidate : {here + "dravik/stand-ins/Velbrix.dll", here + "../lib/dravik/stand-ins/Velbrix.dll",
                                      here + "../stand-ins/Velbrix.dll"}) {
    struct stat st {};
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return candidate;
  }
  return std::nullopt;
}

bool Machine::MarkedUnreadable(const std::string& path) {
  return !Exists(path) && Exists(path + kUnreadableSuffix);
}

std::string Machine::file(std::string_view name) const { return root_ + "/" + std::string(name); }

std::string Machine::driveLink(char16_t letter) const {
  if (!present() || !IsDriveLetter(letter)) return {};
  const char lower = static_cast<char>(letter | 0x20);
  // A folder without dosdevices/ (a capture written on Windows, which cannot name "c:") has
  // Wine's default drive: C: is drive_c/.
  if (lower == 'c' && !Exists(root_ + "/dosdevices")) return root_ + "/drive_c";
  return root_ + "/dosdevices/" + lower + ":";
}

std::optional<std::string> Machine::resolve(std::u16string_view path) const {
  using Kind = WindowsPath::Kind;
  const WindowsPath parsed = ParseWindowsPath(path);
  switch (parsed.kind) {
    case Kind::None: return std::nullopt;
    case Kind::Host: return parsed.name;
    case Kind::PhysicalDrive: {
      if (!present()) return std::nullopt;
      // The raw image, else a virtual hard disk of that name (what a capture writes).
      const std::string raw = root_ + "/disks/" + parsed.name;
      if (!Exists(raw) && Exists(raw + ".vhd")) return raw + ".vhd";
      return raw;
    }
    case Kind::Volume:
      if (!present()) return std::nullopt;
      return driveLink(parsed.drive);
    case Kind::SystemFolder:
      if (!present()) return std::nullopt;
      return Walk(root_ + "/system32", parsed.parts);
    case Kind::Drive: {
      if (!present()) return std::nullopt;
      const std::string link = driveLink(parsed.drive);
      if (!IsDirectory(link)) return std::nullopt;
      return Walk(link, parsed.parts);
    }
  }
  return std::nullopt;
}

}  // namespace dravik::platform::host
