// Files and directories of the simulated machine. Windows' rules are kept where the library
// relies on them: a read-only file cannot be deleted or opened for writing, a read-only
// directory cannot be removed (the process may well be root, for whom POSIX checks nothing),
// a directory is not a file, and a symbolic link shows as a reparse point. The deletion walk
// works relative to held directory descriptors, so a folder swapped for a link meanwhile only
// ever loses what lay in the folder it opened.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>
#include <string>

#include "platform/host/sim/encoding.h"
#include "platform/host/code_page.h"
#include "platform/host/sim/windows_path.h"
#include "platform/host/host_ports.h"

namespace dravik::platform::host {

namespace {

// Hidden and system have no POSIX bit; they are kept in an extended attribute where the file
// system has them, and are simply not kept where it has not.
constexpr const char* kAttributeXattr = "user.dravik.attributes";
constexpr std::uint32_t kKeptInXattr = win::kFileAttributeHidden | win::kFileAttributeSystem;

std::uint32_t XattrBits(const std::string& path) {
  std::uint8_t bits = 0;
  if (getxattr(path.c_str(), kAttributeXattr, &bits, 1) != 1) return 0;
  return bits & kKeptInXattr;
}

std::uint32_t Attributes(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return win::kInvalidFileAttributes;
  std::uint32_t attributes = 0;
  if (S_ISLNK(st.st_mode)) {
    attributes |= win::kFileAttributeReparsePoint;
    struct stat target {};
    if (stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode))
      attributes |= win::kFileAttributeDirectory;
    return attributes;
  }
  if (S_ISDIR(st.st_mode)) attributes |= win::kFileAttributeDirectory;
  if ((st.st_mode & S_IWUSR) == 0) attributes |= win::kFileAttributeReadOnly;
  attributes |= XattrBits(path);
  return attributes == 0 ? win::kFileAttributeNormal : attributes;
}

bool ReadOnly(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

// Removes a directory entry the way Windows does: a read-only directory (here, one without
// its write permission) does not protect what it holds, so the owner's write permission is
// lent to the parent for the removal alone.
bool RemoveEntry(const std::string& path, int (*remove)(const char*)) {
  if (remove(path.c_str()) == 0) return true;
  if (errno != EACCES) return false;
  const std::size_t slash = path.find_last_of('/');
  const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  struct stat st {};
  if (stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !ReadOnly(st) || st.st_uid != geteuid())
    return false;
  if (chmod(parent.c_str(), (st.st_mode & 07777) | S_IWUSR) != 0) return false;
  const bool removed = remove(path.c_str()) == 0;
  chmod(parent.c_str(), st.st_mode & 07777);
  return removed;
}

// The attributes Windows keeps, set on an open file or directory.
bool SetAttributesOf(int fd, std::uint32_t attributes) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) return false;
  mode_t mode = st.st_mode & 07777;
  if (attributes & win::kFileAttributeReadOnly) {
    mode &= static_cast<mode_t>(~(S_IWUSR | S_IWGRP | S_IWOTH));
  } else {
    mode |= S_IWUSR;
  }
  if (fchmod(fd, mode) != 0) return false;
  const auto kept = static_cast<std::uint8_t>(attributes & kKeptInXattr);
  if (kept != 0) {
    fsetxattr(fd, kAttributeXattr, &kept, 1, 0);
  } else {
    fremovexattr(fd, kAttributeXattr);
  }
  return true;
}

class HostFile final : public File {
 public:
  // `deleteOnClose`: the file's path, unlinked as the handle closes (FILE_FLAG_DELETE_ON_CLOSE).
  HostFile(int fd, std::string deleteOnClose) : fd_(fd), deleteOnClose_(std::move(deleteOnClose)) {}
  ~HostFile() override { static_cast<void>(close()); }
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;

  IoResult read(std::span<std::uint8_t> out) override {
    IoResult result{true, 0};
    while (result.count < out.size()) {
      const ssize_t n = ::read(fd_, out.data() + result.count, out.size() - result.count);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return {false, result.count};
      if (n == 0) break;  // end of file: a short read, not a failure
      result.count += static_cast<std::uint32_t>(n);
    }
    return result;
  }

  IoResult write(std::span<const std::uint8_t> in) override {
    IoResult result{true, 0};
    while (result.count < in.size()) {
      const ssize_t n = ::write(fd_, in.data() + result.count, in.size() - result.count);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return {false, result.count};
      result.count += static_cast<std::uint32_t>(n);
    }
    return result;
  }

  bool seek(std::uint64_t offset) override {
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) return false;
    return lseek(fd_, static_cast<off_t>(offset), SEEK_SET) >= 0;
  }

  std::optional<std::uint64_t> size() override {
    struct stat st {};
    if (fstat(fd_, &st) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
  }

  bool flush() override { return fd_ >= 0 && ::fsync(fd_) == 0; }

  bool close() override {
    if (fd_ < 0) return false;
    if (!deleteOnClose_.empty()) {
      // Only the file this handle holds: a name that now leads elsewhere is left alone.
      struct stat held {}, named {};
      if (fstat(fd_, &held) == 0 && lstat(deleteOnClose_.c_str(), &named) == 0 &&
          held.st_dev == named.st_dev && held.st_ino == named.st_ino)
        ::unlink(deleteOnClose_.c_str());
    }
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0;
  }

 private:
  int fd_;
  std::string deleteOnClose_;
};

// A name of a held directory as the host's file system spells it; nothing for a name that no
// Windows name can be (a separator in it) or that does not come back from UTF-16 unchanged.
std::optional<std::string> HostName(const std::u16string& name) {
  if (name.empty() || name.find_first_of(u"\\/") != std::u16string::npos) return std::nullopt;
  std::string bytes = WideToUtf8(name);
  if (Utf8ToWide(bytes) != name || bytes.find('\0') != std::string::npos) return std::nullopt;
  return bytes;
}

std::uint32_t AttributesAt(int dir, const std::string& name) {
  struct stat st {};
  if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return win::kInvalidFileAttributes;
  if (S_ISLNK(st.st_mode)) {
    std::uint32_t attributes = win::kFileAttributeReparsePoint;
    struct stat target {};
    if (fstatat(dir, name.c_str(), &target, 0) == 0 && S_ISDIR(target.st_mode))
      attributes |= win::kFileAttributeDirectory;
    return attributes;
  }
  std::uint32_t attributes = S_ISDIR(st.st_mode) ? win::kFileAttributeDirectory : 0;
  if (ReadOnly(st)) attributes |= win::kFileAttributeReadOnly;
  return attributes == 0 ? win::kFileAttributeNormal : attributes;
}

// The directory `name` below `parent` (or `path` itself where `parent` is AT_FDCWD), never
// through a link in its last component.
OpenedDirectory OpenDirectoryAt(int parent, const std::string& name);

class HostDirectory final : public Directory {
 public:
  explicit HostDirectory(int fd) : fd_(fd) {}
  ~HostDirectory() override { ::close(fd_); }
  HostDirectory(const HostDirectory&) = delete;
  HostDirectory& operator=(const HostDirectory&) = delete;

  std::optional<std::vector<DirectoryEntry>> list() override {
    const int copy = ::dup(fd_);
    if (copy < 0) return std::nullopt;
    DIR* d = ::fdopendir(copy);
    if (d == nullptr) {
      ::close(copy);
      return std::nullopt;
    }
    ::rewinddir(d);
    std::vector<DirectoryEntry> entries;
    errno = 0;
    while (dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      // Listed as UTF-16; a name that does not come back to the same bytes cannot be named
      // again (HostName refuses it), one holding a backslash is passed over by the caller.
      entries.push_back({AttributesAt(fd_, name), Utf8ToWide(name)});
      errno = 0;
    }
    const bool failed = errno != 0;
    ::closedir(d);
    if (failed) return std::nullopt;
    return entries;
  }

  OpenedDirectory openChild(const std::u16string& name) override {
    const auto host = HostName(name);
    if (!host) return {};
    return OpenDirectoryAt(fd_, *host);
  }

  bool deleteFile(const std::u16string& name) override {
    const auto host = HostName(name);
    struct stat st {};
    if (!host || fstatat(fd_, host->c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (S_ISDIR(st.st_mode)) return false;
    if (!S_ISLNK(st.st_mode) && ReadOnly(st)) return false;
    return removeAt(*host, 0);
  }

  bool removeDirectory(const std::u16string& name) override {
    const auto host = HostName(name);
    struct stat st {};
    if (!host || fstatat(fd_, host->c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (S_ISLNK(st.st_mode)) {
      // A directory link goes by itself; what it points to stays.
      struct stat target {};
      if (fstatat(fd_, host->c_str(), &target, 0) != 0 || !S_ISDIR(target.st_mode)) return false;
      return removeAt(*host, 0);
    }
    if (!S_ISDIR(st.st_mode) || ReadOnly(st)) return false;
    return removeAt(*host, AT_REMOVEDIR);
  }

  bool setAttributes(const std::u16string& name, std::uint32_t attributes) override {
    const auto host = HostName(name);
    if (!host) return false;
    // Opened without following, so a link put in its place meanwhile is never changed through.
    const int fd = ::openat(fd_, host->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const bool set = SetAttributesOf(fd, attributes);
    ::close(fd);
    return set;
  }

 private:
  // Windows' rule: a read-only directory does not protect what it holds, so the owner's write
  // permission is lent to the held directory for the removal alone.
  bool removeAt(const std::string& name, int flags) {
    if (unlinkat(fd_, name.c_str(), flags) == 0) return true;
    if (errno != EACCES) return false;
    struct stat st {};
    if (fstat(fd_, &st) != 0 || !ReadOnly(st) || st.st_uid != geteuid()) return false;
    if (fchmod(fd_, (st.st_mode & 07777) | S_IWUSR) != 0) return false;
    const bool removed = unlinkat(fd_, name.c_str(), flags) == 0;
    fchmod(fd_, st.st_mode & 07777);
    return removed;
  }

  int fd_;
};

OpenedDirectory OpenDirectoryAt(int parent, const std::string& name) {
  const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  OpenedDirectory opened;
  if (fd < 0) {
    struct stat st {};
    if (fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return opened;
    opened.status = S_ISLNK(st.st_mode)  ? DirectoryStatus::Link
                    : S_ISDIR(st.st_mode) ? DirectoryStatus::Failed
                                          : DirectoryStatus::NotDirectory;
    return opened;
  }
  opened.status = DirectoryStatus::Opened;
  opened.directory = std::make_unique<HostDirectory>(fd);
  return opened;
}

class HostFiles final : public Files {
 public:
  explicit HostFiles(const Machine& machine) : machine_(machine) {}

  bool existsW(const std::u16string& path) override {
    const auto file = machine_.resolve(path);
    struct stat st {};
    return file && (stat(file->c_str(), &st) == 0 || Machine::MarkedUnreadable(*file) || machine_.standInFor(*file));
  }
  bool existsA(const std::string& path) override { return existsW(AnsiCodePage(machine_).toWide(path)); }

  std::uint32_t getAttributesW(const std::u16string& path) override {
    const auto file = machine_.resolve(path);
    if (file && Machine::MarkedUnreadable(*file)) return win::kFileAttributeNormal;
    return file ? Attributes(*file) : win::kInvalidFileAttributes;
  }

  bool setAttributesW(const std::u16string& path, std::uint32_t attributes) override {
    const auto file = machine_.resolve(path);
    struct stat st {};
    if (!file || stat(file->c_str(), &st) != 0) return false;
    mode_t mode = st.st_mode & 07777;
    if (attributes & win::kFileAttributeReadOnly) {
      mode &= static_cast<mode_t>(~(S_IWUSR | S_IWGRP | S_IWOTH));
    } else {
      mode |= S_IWUSR;
    }
    if (chmod(file->c_str(), mode) != 0) return false;
    const auto kept = static_cast<std::uint8_t>(attributes & kKeptInXattr);
    if (kept != 0) {
      setxattr(file->c_str(), kAttributeXattr, &kept, 1, 0);
    } else {
      removexattr(file->c_str(), kAttributeXattr);
    }
    return true;
  }
  bool deleteW(const std::u16string& path) override {
    const auto file = machine_.resolve(path);
    struct stat st {};
    if (!file || lstat(file->c_str(), &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) return false;
    if (!S_ISLNK(st.st_mode) && ReadOnly(st)) return false;
    return RemoveEntry(*file, unlink);
  }

  bool removeDirectoryW(const std::u16string& path) override {
    const WindowsPath parsed = ParseWindowsPath(path);
    // A drive's root is the drive itself, which Windows never removes.
    if (parsed.kind == WindowsPath::Kind::Drive && parsed.parts.empty()) return false;
    const auto dir = machine_.resolve(path);
    struct stat st {};
    if (!dir || lstat(dir->c_str(), &st) != 0) return false;
    if (S_ISLNK(st.st_mode)) {
      // A directory link goes by itself; what it points to stays.
      struct stat target {};
      if (stat(dir->c_str(), &target) != 0 || !S_ISDIR(target.st_mode)) return false;
      return RemoveEntry(*dir, unlink);
    }
    if (!S_ISDIR(st.st_mode) || ReadOnly(st)) return false;
    return RemoveEntry(*dir, rmdir);
  }

  std::unique_ptr<File> openW(const std::u16string& path, std::uint32_t access,
                              std::uint32_t /*share*/, std::uint32_t creation,
                              std::uint32_t attributes, FileSecurity security) override {
    // Share modes have no POSIX counterpart; a file for Administrators only is the owner's only.
    const auto file = machine_.resolve(path);
    if (!file || Machine::MarkedUnreadable(*file)) return nullptr;
    const bool reading = (access & win::kGenericRead) != 0;
    const bool writing = (access & win::kGenericWrite) != 0;
    int flags = O_CLOEXEC;
    flags |= reading && writing ? O_RDWR : writing ? O_WRONLY : O_RDONLY;
    switch (creation) {
      case win::kOpenExisting: break;
      case win::kCreateNew: flags |= O_CREAT | O_EXCL; break;
      case win::kCreateAlways: flags |= O_CREAT | O_TRUNC; break;
      case kOpenAlways: flags |= O_CREAT; break;
      case kTruncateExisting: flags |= O_TRUNC; break;
      default: return nullptr;
    }
    struct stat st {};
    if (stat(file->c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) return nullptr;  // not without FILE_FLAG_BACKUP_SEMANTICS
      if ((writing || creation == win::kCreateAlways) && ReadOnly(st)) return nullptr;
    }
    const mode_t mode = security == FileSecurity::AdministratorsOnly    ? 0600
                        : (attributes & win::kFileAttributeReadOnly) ? 0444
                                                                     : 0666;
    // O_NONBLOCK so that a FIFO does not wait for a writer; only a regular file is a file here.
    const int fd = ::open(file->c_str(), flags | O_NONBLOCK, mode);
    if (fd < 0) return nullptr;
    auto opened = std::make_unique<HostFile>(
        fd, (attributes & win::kFileFlagDeleteOnClose) ? *file : std::string());
    const int status = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || status < 0 ||
        ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0)
      return nullptr;
    return opened;
  }

  OpenedDirectory openDirectoryW(const std::u16string& path) override {
    const WindowsPath parsed = ParseWindowsPath(path);
    const auto dir = machine_.resolve(path);
    if (!dir) return {};
    // A drive's root is the drive's own folder, as on Windows: the machine's dosdevices link
    // that makes the drive is not a link inside the drive.
    if (parsed.kind == WindowsPath::Kind::Drive && parsed.parts.empty())
      return OpenDirectoryAt(AT_FDCWD, *dir + "/.");
    return OpenDirectoryAt(AT_FDCWD, *dir);
  }

  bool replaceW(const std::u16string& from, const std::u16string& to) override {
    const auto source = machine_.resolve(from);
    const auto target = machine_.resolve(to);
    struct stat st {};
    if (!source || !target || lstat(source->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (lstat(target->c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || ReadOnly(st))) return false;
    if (::rename(source->c_str(), target->c_str()) != 0) return false;
    // MOVEFILE_WRITE_THROUGH: the new name is on the disk before the call returns.
    const std::size_t slash = target->find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target->substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      ::fsync(fd);
      ::close(fd);
    }
    return true;
  }

  std::uint32_t driveTypeW(const std::u16string& root) override {
    const bool shaped = (root.size() == 2 || (root.size() == 3 && (root[2] == u'\\' || root[2] == u'/'))) &&
                        root[1] == u':';
    if (!shaped) return win::kDriveNoRootDir;
    const std::string link = machine_.driveLink(root[0]);
    struct stat st {};
    if (link.empty() || lstat(link.c_str(), &st) != 0) return win::kDriveNoRootDir;
    return win::kDriveFixed;
  }

 private:
  static constexpr std::uint32_t kOpenAlways = 4;
  static constexpr std::uint32_t kTruncateExisting = 5;
  const Machine& machine_;
};

}  // namespace

std::unique_ptr<Files> MakeFiles(const Machine& machine) {
  return std::make_unique<HostFiles>(machine);
}

}  // namespace dravik::platform::host
