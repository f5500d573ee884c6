#include "dmi/vendor_library.h"

#include <algorithm>
#include <vector>

#include "base/run.h"

namespace dravik::dmi {

namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// A directory named from a root: "X:\...", "\\server\share\..." or a host path "/...". An
// empty or relative one (a failed query) would name a place below the current directory.
bool IsAbsolute(std::u16string_view dir) {
  if (!dir.empty() && IsSeparator(dir[0])) return true;
  const bool letter = dir.size() >= 3 && ((dir[0] >= u'A' && dir[0] <= u'Z') || (dir[0] >= u'a' && dir[0] <= u'z'));
  return letter && dir[1] == u':' && IsSeparator(dir[2]);
}

std::u16string Join(std::u16string dir, std::u16string_view name) {
  if (!IsSeparator(dir.back())) dir += u'\\';
  dir += name;
  return dir;
}

// Loads the library, looks up `name` and calls `use` with the function (null when missing);
// the library is freed when this returns, on every path. `loaded` says whether it loaded.
template <class Fn, class Use>
auto WithFunction(Library& lib, const char* name, Use&& use) {
  auto library = LoadVendorLibrary(lib);
  Fn function = library ? reinterpret_cast<Fn>(library->symbol(name)) : nullptr;
  return use(library != nullptr, function);
}

std::uint32_t QuerySize(Library& lib, const char* name) {
  return WithFunction<BufferSizeFn>(lib, name, [](bool, BufferSizeFn size) -> std::uint32_t {
    return size ? size() : 0;
  });
}

}  // namespace

std::optional<std::u16string> FindVendorLibrary(Library& lib) {
  auto& system = lib.os().system;
  // Set-up programs unpack the vendor library beside this one (a plug-in or temporary folder)
  // and run from elsewhere, usually a download folder: this library's own folder is trusted as
  // far as its own file is, and the system directory is where the vendor installs it. No other
  // folder is, the set-up program's among them, so a planted copy cannot run with its rights.
  std::vector<std::u16string> dirs;
  if (auto own = GetModuleDirectory(lib)) dirs.push_back(std::move(*own));
  dirs.push_back(system.librarySystemDirectory());
  for (const auto& dir : dirs) {
    if (!IsAbsolute(dir)) continue;
    std::u16string path = Join(dir, kVendorLibraryName);
    if (lib.os().files.existsW(path)) return path;
  }
  return std::nullopt;
}

std::unique_ptr<platform::DynamicLibrary> LoadVendorLibrary(Library& lib) {
  const auto path = FindVendorLibrary(lib);
  if (!path) return nullptr;
  return lib.os().libraries.load(*path);
}

std::uint32_t QueryAllOptionsSize(Library& lib) { return QuerySize(lib, kAllOptionsSizeFunction); }

std::uint32_t QueryType1VersionSize(Library& lib) {
  return QuerySize(lib, kType1VersionSizeFunction);
}

int ReadType1Version(Library& lib, std::span<char> buffer) {
  if (!buffer.empty()) buffer[0] = '\0';
  return WithFunction<GetType1VersionFn>(lib, kType1VersionFunction,
                                         [&](bool loaded, GetType1VersionFn read) {
                                           if (!loaded) return 0;
                                           if (read && !buffer.empty()) read(buffer.data());
                                           return 1;
                                         });
}

int ReadAllOptions(Library& lib, std::span<char> buffer) {
  if (!buffer.empty()) buffer[0] = '\0';
  if (buffer.size() <= 1) return 0;
  const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(buffer.size(), UINT32_MAX));
  return WithFunction<GetAllOptionsFn>(lib, kAllOptionsFunction,
                                       [&](bool, GetAllOptionsFn read) {
                                         return read && read(buffer.data(), size) != 0 ? 1 : 0;
                                       });
}

std::optional<std::string> TerminatedText(std::span<const char> buffer) {
  const auto end = std::find(buffer.begin(), buffer.end(), '\0');
  if (end == buffer.end()) return std::nullopt;
  return std::string(buffer.begin(), end);
}

}  // namespace dravik::dmi
