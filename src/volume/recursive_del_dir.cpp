// RecursiveDelDir: a directory tree, depth first. The caller's path is narrow, the walk is not:
// every directory is held open while its content goes, and every name is acted on as the file
// system listed it, in UTF-16, one component below the held directory. A narrow name made by
// the ANSI code page's best fit could otherwise read "a\..\..\x" (U+FF3C turns into '\'), and
// a folder renamed and replaced by a link meanwhile would be walked into.
#include <algorithm>

#include "base/format.h"
#include "base/text.h"
#include "volume/volume.h"

namespace dravik::volume {

using namespace platform::win;

namespace {

constexpr const char* kPathLine = "[Dravik] RecursiveDelDir() Path = %s, DelTop = %d";
constexpr const char* kFileLine = "[Dravik] RecursiveDelDir() Del file Path = %s";
constexpr const char* kLinkLine = "[Dravik] RecursiveDelDir() Link not descended Path = %s";

// A listed name that could leave the directory or name it again: never acted on.
bool IsPathLike(const std::u16string& name) {
  return name.empty() || name == u"." || name == u".." ||
         name.find_first_of(u"\\/") != std::u16string::npos;
}

// A junction or symbolic link: the link itself goes, never what it points at. Its attributes
// are not reset, since that could reach the target.
bool RemoveLink(platform::Directory& parent, const std::u16string& name, std::uint32_t attributes) {
  if (attributes & kFileAttributeDirectory)
    return parent.removeDirectory(name) || parent.deleteFile(name);
  return parent.deleteFile(name) || parent.removeDirectory(name);
}

bool Empty(Library& lib, platform::Directory& dir, const std::string& path);

// The child directory `name` of the held `parent`, emptied and removed; `path` is its narrow
// name for the trace. True when it went.
bool RemoveChildDirectory(Library& lib, platform::Directory& parent, const std::u16string& name,
                          const std::string& path) {
  lib.TraceA(kPathLine, {path, 1});
  auto opened = parent.openChild(name);
  switch (opened.status) {
    case platform::DirectoryStatus::Link:  // swapped for a link since it was listed
      lib.TraceA(kLinkLine, {path});
      return RemoveLink(parent, name, kFileAttributeDirectory);
    case platform::DirectoryStatus::NotDirectory:
      return false;
    case platform::DirectoryStatus::Failed:
      return parent.removeDirectory(name);  // nothing listed: only an empty one goes
    case platform::DirectoryStatus::Opened:
      break;
  }
  static_cast<void>(Empty(lib, *opened.directory, path));  // the removal tells
  opened.directory.reset();  // held until its content is done; closed so it can be removed
  if (parent.removeDirectory(name)) return true;
  static_cast<void>(parent.setAttributes(name, kFileAttributeNormal));  // the removal tells
  return parent.removeDirectory(name);
}

// Deletes everything in the held directory; `path` is its narrow name as the caller formed it.
// True when everything went.
bool Empty(Library& lib, platform::Directory& dir, const std::string& path) {
  const auto entries = dir.list();
  if (!entries) return false;
  bool complete = true;
  for (const auto& entry : *entries) {
    if (entry.name == u"." || entry.name == u"..") continue;
    if (IsPathLike(entry.name)) {
      complete = false;  // a name no Windows name can be: left as it is
      continue;
    }
    // Children are named from the caller's path, not a trimmed copy; the narrow name only
    // shows in the trace, with '?' for what the code page lacks.
    const std::string child =
        FormatNarrow("%s\\%s", {path, lib.os().system.wideToAnsiNoBestFit(entry.name)});
    if (!FitsMaxPath(child)) {
      complete = false;  // passed over: it cannot be named in a MAX_PATH buffer
      continue;
    }
    if (entry.attributes & kFileAttributeReparsePoint) {
      if (!RemoveLink(dir, entry.name, entry.attributes)) {
        lib.TraceA(kFileLine, {child});
        complete = false;
      }
    } else if (entry.attributes & kFileAttributeDirectory) {
      if (!RemoveChildDirectory(lib, dir, entry.name, child)) complete = false;
    } else if (!dir.deleteFile(entry.name)) {
      static_cast<void>(dir.setAttributes(entry.name, kFileAttributeNormal));  // the delete tells
      if (!dir.deleteFile(entry.name)) complete = false;
      lib.TraceA(kFileLine, {child});
    }
  }
  return complete;
}

// Whether a path names a drive's root once "." and ".." are taken as Windows takes them
// ("C:\", "C:\sub\..\"): the drive itself, which is emptied but never removed.
bool IsDriveRoot(std::string_view path) {
  if (path.size() < 2 || path[1] != ':') return false;
  int depth = 0;
  std::size_t start = 2;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find_first_of("\\/", start), path.size());
    const std::string_view part = path.substr(start, end - start);
    if (part == "..") {
      if (depth > 0) --depth;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    start = end + 1;
  }
  return depth == 0;
}

}  // namespace

int RecursiveDelDir(Library& lib, std::string_view Path, int DelTop) {
  lib.TraceA(kPathLine, {Path, DelTop});
  auto& files = lib.os().files;
  const std::string path(Path);
  // A path that does not fit MAX_PATH is not worked on at all.
  if (!FitsMaxPath(path) || !files.existsA(path)) return 0;

  std::string trimmed = path;
  if (!trimmed.empty() && trimmed.back() == '\\') trimmed.pop_back();
  // A drive's root keeps its backslash: "C:" alone is the drive's current directory.
  const bool bare = trimmed.size() == 2 && trimmed[1] == ':';
  const std::u16string self = lib.os().system.ansiToWide(bare ? path : trimmed);

  auto top = files.openDirectoryW(self);
  if (top.status == platform::DirectoryStatus::Link) {
    // Path itself a junction or link: only the link goes, and only when the top is to go.
    lib.TraceA(kLinkLine, {Path});
    return DelTop != 0 && (files.removeDirectoryW(self) || files.deleteW(self)) ? 1 : 0;
  }
  if (top.status == platform::DirectoryStatus::NotDirectory) return 0;

  // Whether everything below was deleted; only then does an emptied top count as success.
  const bool complete = top.directory && Empty(lib, *top.directory, path);
  top.directory.reset();

  if (DelTop == 0) return complete ? 1 : 0;
  // A drive's root never goes (Wine would remove the folder that makes the drive) and keeps
  // its attributes.
  if (IsDriveRoot(path)) return 0;
  if (files.removeDirectoryW(self)) return 1;
  static_cast<void>(files.setAttributesW(self, kFileAttributeNormal));  // the removal tells
  return files.removeDirectoryW(self) ? 1 : 0;
}

}  // namespace dravik::volume
