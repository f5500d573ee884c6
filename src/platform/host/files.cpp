// Files and directories of the simulated machine. Windows' rules are kept where the library
// relies on them: a read-only file cannot be deleted or opened for writing, a read-only
// directory cannot be removed (the process may well be root, for whom POSIX checks nothing),
// a directory is not a file, and a symbolic link shows as a reparse point.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "platform/host/sim/encoding.h"
#include "platform/host/code_page.h"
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

class HostFile final : public File {
 public:
  explicit HostFile(int fd) : fd_(fd) {}
  ~HostFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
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

  bool close() override {
    if (fd_ < 0) return false;
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0;
  }

 private:
  int fd_;
};

class HostSearch final : public DirectorySearch {
 public:
  explicit HostSearch(std::vector<FindData> entries) : entries_(std::move(entries)) {}
  bool next(FindData& out) override {
    if (next_ >= entries_.size()) return false;
    out = entries_[next_++];
    return true;
  }

 private:
  std::vector<FindData> entries_;
  std::size_t next_ = 0;
};

// FindFirstFile's wildcards: '*' any run, '?' one character, without regard to case; "*.*"
// matches names without a dot too.
bool Matches(std::u16string_view mask, std::u16string_view name) {
  if (mask == u"*" || mask == u"*.*") return true;
  std::size_t m = 0, n = 0, star = std::u16string_view::npos, resume = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == u'?' || FoldChar(mask[m]) == FoldChar(name[n]))) {
      ++m;
      ++n;
    } else if (m < mask.size() && mask[m] == u'*') {
      star = m++;
      resume = n;
    } else if (star != std::u16string_view::npos) {
      m = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == u'*') ++m;
  return m == mask.size();
}

class HostFiles final : public Files {
 public:
  explicit HostFiles(const Machine& machine) : machine_(machine) {}

  bool existsW(const std::u16string& path) override {
    const auto file = machine_.resolve(path);
    struct stat st {};
    return file && stat(file->c_str(), &st) == 0;
  }
  bool existsA(const std::string& path) override { return existsW(AnsiCodePage(machine_).toWide(path)); }

  std::uint32_t getAttributesW(const std::u16string& path) override {
    const auto file = machine_.resolve(path);
    return file ? Attributes(*file) : win::kInvalidFileAttributes;
  }

  std::uint32_t getAttributesA(const std::string& path) override {
    return getAttributesW(AnsiCodePage(machine_).toWide(path));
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
  bool setAttributesA(const std::string& path, std::uint32_t attributes) override {
    return setAttributesW(AnsiCodePage(machine_).toWide(path), attributes);
  }

  bool deleteW(const std::u16string& path) override {
    const auto file = machine_.resolve(path);
    struct stat st {};
    if (!file || lstat(file->c_str(), &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) return false;
    if (!S_ISLNK(st.st_mode) && ReadOnly(st)) return false;
    return RemoveEntry(*file, unlink);
  }
  bool deleteA(const std::string& path) override { return deleteW(AnsiCodePage(machine_).toWide(path)); }

  bool removeDirectoryA(const std::string& path) override {
    const auto dir = machine_.resolve(AnsiCodePage(machine_).toWide(path));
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
                              std::uint32_t attributes) override {
    const auto file = machine_.resolve(path);
    if (!file) return nullptr;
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
    const mode_t mode = (attributes & win::kFileAttributeReadOnly) ? 0444 : 0666;
    // O_NONBLOCK so that a FIFO does not wait for a writer; only a regular file is a file here.
    const int fd = ::open(file->c_str(), flags | O_NONBLOCK, mode);
    if (fd < 0) return nullptr;
    auto opened = std::make_unique<HostFile>(fd);
    const int status = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || status < 0 ||
        ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0)
      return nullptr;
    return opened;
  }

  std::unique_ptr<DirectorySearch> findA(const std::string& pattern) override {
    const std::u16string wide = AnsiCodePage(machine_).toWide(pattern);
    const std::size_t slash = wide.find_last_of(u"\\/");
    const std::u16string mask = slash == std::u16string::npos ? wide : wide.substr(slash + 1);
    std::u16string folder = slash == std::u16string::npos ? u"." : wide.substr(0, slash + 1);
    if (mask.empty()) return nullptr;
    const auto dir = machine_.resolve(folder);
    if (!dir) return nullptr;
    DIR* d = opendir(dir->c_str());
    if (d == nullptr) return nullptr;
    struct Found {
      std::u16string name;
      FindData data;
    };
    std::vector<Found> found;
    while (dirent* e = readdir(d)) {
      const std::u16string name = Utf8ToWide(e->d_name);
      // A Windows name cannot hold a backslash; listed, such a name would be split into path
      // parts by whoever names the entry ("..\\x" reaching above the folder).
      if (name.find(u'\\') != std::u16string::npos) continue;
      if (!Matches(mask, name)) continue;
      found.push_back({name, {Attributes(*dir + "/" + e->d_name), AnsiCodePage(machine_).toAnsi(name)}});
    }
    closedir(d);
    if (found.empty()) return nullptr;
    // "." and ".." first, then by name, as an NTFS directory lists them.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
      const bool aDots = a.name == u"." || a.name == u"..";
      const bool bDots = b.name == u"." || b.name == u"..";
      if (aDots != bDots) return aDots;
      return Fold(a.name) < Fold(b.name);
    });
    std::vector<FindData> entries;
    entries.reserve(found.size());
    for (auto& f : found) entries.push_back(std::move(f.data));
    return std::make_unique<HostSearch>(std::move(entries));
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
