// Files and directories.
#include <windows.h>
#include <sddl.h>
#include <shlwapi.h>

#include <string>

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

  bool flush() override { return FlushFileBuffers(handle_.get()) != FALSE; }

  bool close() override { return handle_.close(); }

 private:
  OwnedHandle handle_;
};

// A name below a directory's \\?\ path: joined as it stands, so Windows neither splits nor
// normalises it (a trailing dot or blank stays part of the name).
std::wstring Join(const std::wstring& directory, const std::u16string& name) {
  std::wstring path = directory;
  if (path.empty() || path.back() != L'\\') path.push_back(L'\\');
  path += Wide(name);
  return path;
}

// The \\?\ form of a path, made absolute first: such a path reaches names of any length and
// is taken literally. Empty when the path cannot be made absolute.
std::wstring LiteralPath(const std::u16string& path) {
  const std::wstring given(Wide(path));
  if (given.rfind(L"\\\\?\\", 0) == 0) return given;
  const DWORD needed = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return {};
  std::wstring full(needed, L'\0');
  const DWORD length = GetFullPathNameW(given.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return {};
  full.resize(length);
  if (full.rfind(L"\\\\.\\", 0) == 0) return {};  // a device is no directory
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// FILE_BASIC_INFORMATION for NtSetInformationFile, which every NT has (SetFileInformationByHandle
// arrived with Vista). A time of 0 and attributes of 0 leave the value as it is.
struct BasicInformation {
  LARGE_INTEGER creationTime, lastAccessTime, lastWriteTime, changeTime;
  ULONG fileAttributes;
};
struct IoStatus {
  ULONG_PTR status;
  ULONG_PTR information;
};
using NtSetInformationFileFn = LONG(NTAPI*)(HANDLE file, IoStatus* status, void* information,
                                            ULONG length, int informationClass);
constexpr int kFileBasicInformation = 4;

bool SetHandleAttributes(HANDLE handle, std::uint32_t attributes) {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  const auto set = ntdll == nullptr ? nullptr
                                    : ProcAs<NtSetInformationFileFn>(GetProcAddress(ntdll, "NtSetInformationFile"));
  if (set == nullptr) return false;
  // As SetFileAttributesW does: no attributes at all is FILE_ATTRIBUTE_NORMAL.
  BasicInformation basic{};
  basic.fileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
  IoStatus status{};
  return set(handle, &status, &basic, sizeof basic, kFileBasicInformation) >= 0;
}

OpenedDirectory OpenDirectory(const std::wstring& path);

class Win32Directory final : public Directory {
 public:
  Win32Directory(HANDLE handle, std::wstring path) : handle_(handle), path_(std::move(path)) {}

  std::optional<std::vector<DirectoryEntry>> list() override {
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW(Join(path_, u"*").c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) return std::nullopt;
    std::vector<DirectoryEntry> entries;
    do {
      std::size_t length = 0;
      while (length < MAX_PATH && data.cFileName[length] != L'\0') ++length;
      entries.push_back({data.dwFileAttributes, FromWide(data.cFileName, length)});
    } while (FindNextFileW(search, &data));
    const bool ended = GetLastError() == ERROR_NO_MORE_FILES;
    FindClose(search);
    if (!ended) return std::nullopt;  // a listing cut short is no listing
    return entries;
  }

  OpenedDirectory openChild(const std::u16string& name) override {
    return OpenDirectory(Join(path_, name));
  }

  bool deleteFile(const std::u16string& name) override {
    return DeleteFileW(Join(path_, name).c_str()) != FALSE;
  }

  bool removeDirectory(const std::u16string& name) override {
    return RemoveDirectoryW(Join(path_, name).c_str()) != FALSE;
  }

  // Through a handle of the entry itself, checked before it is changed: a name that turns into a
  // link between a check by name and SetFileAttributesW would hand the change to the link's target.
  bool setAttributes(const std::u16string& name, std::uint32_t attributes) override {
    const OwnedHandle entry(CreateFileW(Join(path_, name).c_str(),
                                        FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                        nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    if (!entry.valid() || !GetFileInformationByHandle(entry.get(), &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
      return false;
    return SetHandleAttributes(entry.get(), attributes);
  }

 private:
  OwnedHandle handle_;  // held: the directory cannot be renamed or replaced meanwhile
  std::wstring path_;
};

OpenedDirectory OpenDirectory(const std::wstring& path) {
  HANDLE handle = CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {};
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) {
    CloseHandle(handle);
    return {};
  }
  OpenedDirectory opened;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    opened.status = DirectoryStatus::Link;
  } else if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    opened.status = DirectoryStatus::NotDirectory;
  } else {
    opened.status = DirectoryStatus::Opened;
    opened.directory = std::make_unique<Win32Directory>(handle, path);
    return opened;
  }
  CloseHandle(handle);
  return opened;
}

// Full access for Administrators and SYSTEM, nothing for anyone else, nothing inherited.
class AdministratorsOnlySecurity {
 public:
  AdministratorsOnlySecurity() {
    attributes_.nLength = sizeof attributes_;
    attributes_.bInheritHandle = FALSE;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;BA)(A;;FA;;;SY)",
                                                             SDDL_REVISION_1, &descriptor, nullptr))
      descriptor_ = descriptor;
    attributes_.lpSecurityDescriptor = descriptor_;
  }
  ~AdministratorsOnlySecurity() {
    if (descriptor_ != nullptr) LocalFree(descriptor_);
  }
  AdministratorsOnlySecurity(const AdministratorsOnlySecurity&) = delete;
  AdministratorsOnlySecurity& operator=(const AdministratorsOnlySecurity&) = delete;
  SECURITY_ATTRIBUTES* get() { return descriptor_ != nullptr ? &attributes_ : nullptr; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{};
};

}  // namespace

bool Win32Files::existsW(const std::u16string& path) { return PathFileExistsW(Wide(path)) != FALSE; }

bool Win32Files::existsA(const std::string& path) { return PathFileExistsA(path.c_str()) != FALSE; }

std::uint32_t Win32Files::getAttributesW(const std::u16string& path) {
  return GetFileAttributesW(Wide(path));
}

bool Win32Files::setAttributesW(const std::u16string& path, std::uint32_t attributes) {
  return SetFileAttributesW(Wide(path), attributes) != FALSE;
}

bool Win32Files::deleteW(const std::u16string& path) { return DeleteFileW(Wide(path)) != FALSE; }

bool Win32Files::removeDirectoryW(const std::u16string& path) {
  return RemoveDirectoryW(Wide(path)) != FALSE;
}

std::unique_ptr<File> Win32Files::openW(const std::u16string& path, std::uint32_t access,
                                        std::uint32_t share, std::uint32_t creation,
                                        std::uint32_t attributes, FileSecurity security) {
  AdministratorsOnlySecurity administrators;
  SECURITY_ATTRIBUTES* descriptor = nullptr;
  if (security == FileSecurity::AdministratorsOnly) {
    descriptor = administrators.get();
    if (descriptor == nullptr) return nullptr;  // never created open to everyone instead
  }
  HANDLE handle = CreateFileW(Wide(path), access, share, descriptor, creation, attributes, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<Win32File>(handle);
}

OpenedDirectory Win32Files::openDirectoryW(const std::u16string& path) {
  const std::wstring literal = LiteralPath(path);
  if (literal.empty()) return {};
  return OpenDirectory(literal);
}

bool Win32Files::replaceW(const std::u16string& from, const std::u16string& to) {
  return MoveFileExW(Wide(from), Wide(to), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
}

std::uint32_t Win32Files::driveTypeW(const std::u16string& root) {
  return GetDriveTypeW(Wide(root));
}

}  // namespace dravik::platform::win32
