// Files and directories.
#include <windows.h>
#include <shlwapi.h>

#include "platform/win32/adapters.h"
#include "platform/win32/handle.h"
#include "platform/win32/wide.h"

namespace dravik::platform::win32 {

namespace {

class Win32File final : public File {
 public:
  explicit Win32File(HANDLE handle) : handle_(handle) {}

  IoResult read(std::span<std::uint8_t> out) override { return ReadHandle(handle_.get(), out); }

  IoResult write(std::span<const std::uint8_t> in) override {
    return WriteHandle(handle_.get(), in);
  }

  bool seek(std::uint64_t offset) override {
    LONG high = static_cast<LONG>(offset >> 32);
    SetLastError(NO_ERROR);
    const DWORD low = SetFilePointer(handle_.get(), static_cast<LONG>(offset & 0xFFFFFFFFu),
                                     &high, FILE_BEGIN);
    return !(low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR);
  }

  std::optional<std::uint64_t> size() override {
    DWORD high = 0;
    SetLastError(NO_ERROR);
    const DWORD low = GetFileSize(handle_.get(), &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return std::nullopt;
    return static_cast<std::uint64_t>(high) << 32 | low;
  }

  bool close() override { return handle_.close(); }

 private:
  OwnedHandle handle_;
};

class Win32DirectorySearch final : public DirectorySearch {
 public:
  Win32DirectorySearch(HANDLE search, const WIN32_FIND_DATAA& first)
      : search_(search), first_(first) {}
  Win32DirectorySearch(const Win32DirectorySearch&) = delete;
  Win32DirectorySearch& operator=(const Win32DirectorySearch&) = delete;
  ~Win32DirectorySearch() override { FindClose(search_); }

  bool next(FindData& out) override {
    WIN32_FIND_DATAA data;
    if (!started_) {
      started_ = true;
      data = first_;
    } else if (!FindNextFileA(search_, &data)) {
      return false;
    }
    out.attributes = data.dwFileAttributes;
    // cFileName is NUL-terminated within its MAX_PATH array; never read past it.
    std::size_t length = 0;
    while (length < sizeof data.cFileName && data.cFileName[length] != '\0') ++length;
    out.name.assign(data.cFileName, length);
    return true;
  }

 private:
  HANDLE search_;
  WIN32_FIND_DATAA first_;
  bool started_ = false;
};

}  // namespace

bool Win32Files::existsW(const std::u16string& path) { return PathFileExistsW(Wide(path)) != FALSE; }

bool Win32Files::existsA(const std::string& path) { return PathFileExistsA(path.c_str()) != FALSE; }

std::uint32_t Win32Files::getAttributesW(const std::u16string& path) {
  return GetFileAttributesW(Wide(path));
}

std::uint32_t Win32Files::getAttributesA(const std::string& path) {
  return GetFileAttributesA(path.c_str());
}

bool Win32Files::setAttributesW(const std::u16string& path, std::uint32_t attributes) {
  return SetFileAttributesW(Wide(path), attributes) != FALSE;
}

bool Win32Files::setAttributesA(const std::string& path, std::uint32_t attributes) {
  return SetFileAttributesA(path.c_str(), attributes) != FALSE;
}

bool Win32Files::deleteW(const std::u16string& path) { return DeleteFileW(Wide(path)) != FALSE; }

bool Win32Files::deleteA(const std::string& path) { return DeleteFileA(path.c_str()) != FALSE; }

bool Win32Files::removeDirectoryA(const std::string& path) {
  return RemoveDirectoryA(path.c_str()) != FALSE;
}

std::unique_ptr<File> Win32Files::openW(const std::u16string& path, std::uint32_t access,
                                        std::uint32_t share, std::uint32_t creation,
                                        std::uint32_t attributes) {
  HANDLE handle = CreateFileW(Wide(path), access, share, nullptr, creation, attributes, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<Win32File>(handle);
}

std::unique_ptr<DirectorySearch> Win32Files::findA(const std::string& pattern) {
  WIN32_FIND_DATAA first;
  HANDLE search = FindFirstFileA(pattern.c_str(), &first);
  if (search == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<Win32DirectorySearch>(search, first);
}

std::uint32_t Win32Files::driveTypeW(const std::u16string& root) {
  return GetDriveTypeW(Wide(root));
}

}  // namespace dravik::platform::win32
