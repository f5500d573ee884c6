// RecursiveDelDir: a directory tree, depth first, with the narrow file functions.
#include "base/format.h"
#include "base/text.h"
#include "volume/volume.h"

namespace dravik::volume {

using namespace platform::win;

namespace {

// A junction or symbolic link found in the tree: the link itself goes, never what it points
// at. Its attributes are not reset, since that could reach the target.
bool RemoveLink(platform::Files& files, const std::string& path, std::uint32_t attributes) {
  if (attributes & kFileAttributeDirectory)
    return files.removeDirectoryA(path) || files.deleteA(path);
  return files.deleteA(path) || files.removeDirectoryA(path);
}

}  // namespace

int RecursiveDelDir(Library& lib, std::string_view Path, int DelTop) {
  lib.TraceA("[Dravik] RecursiveDelDir() Path = %s, DelTop = %d", {Path, DelTop});
  auto& files = lib.os().files;
  const std::string path(Path);
  // A path that does not fit MAX_PATH is not worked on at all.
  if (!FitsMaxPath(path) || !files.existsA(path)) return 0;

  std::string trimmed = path;
  if (!trimmed.empty() && trimmed.back() == '\\') trimmed.pop_back();

  // Path itself a junction or link: a search through it would list, and the walk delete, the
  // target's content. Only the link goes, and only when the top is to go.
  const bool root = trimmed.size() == 2 && trimmed[1] == ':';
  const std::string& self = root ? path : trimmed;
  const std::uint32_t top = files.getAttributesA(self);
  if (top != kInvalidFileAttributes && (top & kFileAttributeReparsePoint)) {
    lib.TraceA("[Dravik] RecursiveDelDir() Link not descended Path = %s", {Path});
    return DelTop != 0 && RemoveLink(files, self, top) ? 1 : 0;
  }

  // Whether everything below was deleted; only then does an emptied top count as success.
  bool complete = true;
  const std::string pattern = FormatNarrow("%s\\*.*", {trimmed});
  std::unique_ptr<platform::DirectorySearch> search;
  if (FitsMaxPath(pattern)) search = files.findA(pattern);
  if (!search) complete = false;

  platform::FindData entry;
  while (search && search->next(entry)) {
    const bool directory = (entry.attributes & kFileAttributeDirectory) != 0;
    if (directory && (entry.name == "." || entry.name == "..")) continue;
    // Children are named from the caller's path, not the trimmed copy.
    const std::string child = FormatNarrow("%s\\%s", {path, entry.name});
    if (!FitsMaxPath(child)) {
      complete = false;  // passed over: it cannot be named in a MAX_PATH buffer
      continue;
    }
    if (entry.attributes & kFileAttributeReparsePoint) {
      if (!RemoveLink(files, child, entry.attributes)) {
        lib.TraceA("[Dravik] RecursiveDelDir() Del file Path = %s", {child});
        complete = false;
      }
    } else if (directory) {
      if (RecursiveDelDir(lib, child, 1) == 0) complete = false;
    } else if (!files.deleteA(child)) {
      static_cast<void>(files.setAttributesA(child, kFileAttributeNormal));  // the delete tells
      if (!files.deleteA(child)) complete = false;
      lib.TraceA("[Dravik] RecursiveDelDir() Del file Path = %s", {child});
    }
  }
  search.reset();  // FindClose

  if (DelTop == 0) return complete ? 1 : 0;
  if (files.removeDirectoryA(path)) return 1;
  static_cast<void>(files.setAttributesA(path, kFileAttributeNormal));  // the removal tells
  return files.removeDirectoryA(path) ? 1 : 0;
}

}  // namespace dravik::volume
