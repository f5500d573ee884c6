#include "platform/host/sim/windows_path.h"

#include <optional>

#include "platform/host/sim/encoding.h"

namespace dravik::platform::host {

namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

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

bool IsDriveLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

WindowsPath ParseWindowsPath(std::u16string_view path) {
  using Kind = WindowsPath::Kind;
  if (const auto nul = path.find(u'\0'); nul != std::u16string_view::npos) path = path.substr(0, nul);
  if (path.empty()) return {};

  if (path.size() >= 4 && IsSeparator(path[0]) && IsSeparator(path[1]) && path[2] == u'.' &&
      IsSeparator(path[3])) {
    const std::u16string_view device = path.substr(4);
    if (auto disk = PhysicalDriveName(device)) return {Kind::PhysicalDrive, *disk, 0, {}};
    if (device.size() == 2 && IsDriveLetter(device[0]) && device[1] == u':')
      return {Kind::Volume, {}, device[0], {}};
    return {};
  }
  if (path[0] == u'/') return {Kind::Host, Slashes(path), 0, {}};  // such as the module directory
  if (IsSeparator(path[0]) && path.size() > 1 && IsSeparator(path[1])) return {};  // UNC

  char16_t drive = 0;
  std::u16string_view rest;
  if (path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == u':') {
    drive = path[0];
    rest = path.substr(2);
  } else if (IsSeparator(path[0])) {
    drive = kSystemDirectory[0];  // rooted without a drive: the system drive
    rest = path;
  } else {
    return {Kind::Host, Slashes(path), 0, {}};  // relative to the current directory, as on Windows
  }

  std::vector<std::u16string> parts = Components(rest);
  static const std::vector<std::u16string> kSystemParts = Components(kSystemDirectory.substr(2));
  if ((drive | 0x20) == (kSystemDirectory[0] | 0x20) && StartsWithFolded(parts, kSystemParts)) {
    parts.erase(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(kSystemParts.size()));
    return {Kind::SystemFolder, {}, drive, std::move(parts)};
  }
  return {Kind::Drive, {}, drive, std::move(parts)};
}

}  // namespace dravik::platform::host
