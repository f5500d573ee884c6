#include "platform/host/machine.h"

#include <dirent.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <vector>

#include "platform/host/sim/encoding.h"

namespace dravik::platform::host {

namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

bool IsLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Slashes(std::u16string_view path) {
  std::string out = WideToUtf8(path);
  for (auto& c : out)
    if (c == '\\') c = '/';
  return out;
}

// The components of a rooted path, "." dropped and ".." taken back, never above the root.
std::vector<std::u16string> Components(std::u16string_view rest) {
  std::vector<std::u16string> parts;
  std::size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && IsSeparator(rest[i])) ++i;
    std::size_t end = i;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    const std::u16string_view part = rest.substr(i, end - i);
    if (part == u"..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != u".") {
      parts.emplace_back(part);
    }
    i = end;
  }
  return parts;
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

bool StartsWithFolded(const std::vector<std::u16string>& parts,
                      const std::vector<std::u16string>& prefix) {
  if (parts.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (!EqualsFolded(parts[i], prefix[i])) return false;
  return true;
}

// "PhysicalDrive" followed by a disk number.
std::optional<std::string> PhysicalDriveName(std::u16string_view name) {
  constexpr std::u16string_view kPrefix = u"PhysicalDrive";
  if (name.size() <= kPrefix.size() || name.size() > kPrefix.size() + 3) return std::nullopt;
  if (!EqualsFolded(name.substr(0, kPrefix.size()), kPrefix)) return std::nullopt;
  std::string digits;
  for (char16_t c : name.substr(kPrefix.size())) {
    if (c < u'0' || c > u'9') return std::nullopt;
    digits.push_back(static_cast<char>(c));
  }
  return "PhysicalDrive" + digits;
}

}  // namespace

Machine Machine::FromEnvironment() {
  const char* dir = std::getenv("DRAVIK_MACHINE");
  if (dir == nullptr || *dir == '\0') return Machine("");
  // Made absolute now, so a later change of the current directory does not move the machine.
  char resolved[PATH_MAX];
  if (realpath(dir, resolved) != nullptr) return Machine(resolved);
  return Machine(dir);
}

Machine::Machine(std::string root) : root_(std::move(root)) {
  while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
}

std::string Machine::file(std::string_view name) const { return root_ + "/" + std::string(name); }

std::string Machine::driveLink(char16_t letter) const {
  if (!present() || !IsLetter(letter)) return {};
  const char lower = static_cast<char>(letter | 0x20);
  // A folder without dosdevices/ (a capture written on Windows, which cannot name "c:") has
  // Wine's default drive: C: is drive_c/.
  if (lower == 'c' && !Exists(root_ + "/dosdevices")) return root_ + "/drive_c";
  return root_ + "/dosdevices/" + lower + ":";
}

std::optional<std::string> Machine::resolve(std::u16string_view path) const {
  // The Win32 calls see a zero-terminated string.
  if (const auto nul = path.find(u'\0'); nul != std::u16string_view::npos) path = path.substr(0, nul);
  if (path.empty()) return std::nullopt;

  if (path.size() >= 4 && IsSeparator(path[0]) && IsSeparator(path[1]) && path[2] == u'.' &&
      IsSeparator(path[3])) {
    const std::u16string_view device = path.substr(4);
    if (!present()) return std::nullopt;
    if (auto disk = PhysicalDriveName(device)) return root_ + "/disks/" + *disk;
    if (device.size() == 2 && IsLetter(device[0]) && device[1] == u':') return driveLink(device[0]);
    return std::nullopt;
  }
  if (path[0] == u'/') return Slashes(path);  // a host path, such as the module directory
  if (IsSeparator(path[0]) && path.size() > 1 && IsSeparator(path[1])) return std::nullopt;  // UNC

  char16_t drive = 0;
  std::u16string_view rest;
  if (path.size() >= 2 && IsLetter(path[0]) && path[1] == u':') {
    drive = path[0];
    rest = path.substr(2);
  } else if (IsSeparator(path[0])) {
    drive = kSystemDirectory[0];  // rooted without a drive: the system drive
    rest = path;
  } else {
    return Slashes(path);  // relative to the current directory, as on Windows
  }
  if (!present()) return std::nullopt;

  std::vector<std::u16string> parts = Components(rest);
  static const std::vector<std::u16string> kSystemParts = Components(kSystemDirectory.substr(2));
  if ((drive | 0x20) == (kSystemDirectory[0] | 0x20) && StartsWithFolded(parts, kSystemParts)) {
    parts.erase(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(kSystemParts.size()));
    return Walk(root_ + "/system32", parts);
  }
  const std::string link = driveLink(drive);
  if (!IsDirectory(link)) return std::nullopt;
  return Walk(link, parts);
}

}  // namespace dravik::platform::host
