// The services the library takes from the operating system, one small abstract class per
// service. The core sees only these; src/platform/win32 maps them onto Win32, src/platform/host
// onto a simulated machine directory, and tests/support onto an in-memory fake that can make any
// step fail. No Windows type crosses this header: handles are owned objects, closed by their
// destructors, and strings are UTF-16 (std::u16string) or ANSI (std::string).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bytes/le.h"

namespace dravik::platform {

// ---------------------------------------------------------------------------------------------
// Values the Win32 calls take, named once. They are the Windows values so that the Windows
// adapter passes them straight through and the fake can assert on them.
namespace win {
inline constexpr std::uint32_t kGenericRead = 0x80000000u;
inline constexpr std::uint32_t kGenericWrite = 0x40000000u;
inline constexpr std::uint32_t kFileShareRead = 0x1u;
inline constexpr std::uint32_t kFileShareWrite = 0x2u;
inline constexpr std::uint32_t kFileShareDelete = 0x4u;
inline constexpr std::uint32_t kDelete = 0x00010000u;
inline constexpr std::uint32_t kOpenExisting = 3u;
inline constexpr std::uint32_t kCreateNew = 1u;
inline constexpr std::uint32_t kCreateAlways = 2u;
inline constexpr std::uint32_t kFileAttributeReadOnly = 0x1u;
inline constexpr std::uint32_t kFileAttributeHidden = 0x2u;
inline constexpr std::uint32_t kFileAttributeSystem = 0x4u;
inline constexpr std::uint32_t kFileAttributeDirectory = 0x10u;
inline constexpr std::uint32_t kFileAttributeNormal = 0x80u;
inline constexpr std::uint32_t kFileAttributeReparsePoint = 0x400u;
inline constexpr std::uint32_t kFileFlagNoBuffering = 0x20000000u;
inline constexpr std::uint32_t kFileFlagDeleteOnClose = 0x04000000u;
inline constexpr std::uint32_t kFileFlagBackupSemantics = 0x02000000u;
inline constexpr std::uint32_t kFileFlagOpenReparsePoint = 0x00200000u;
inline constexpr std::uint32_t kInvalidFileAttributes = 0xFFFFFFFFu;

inline constexpr std::uint32_t kDriveUnknown = 0u;
inline constexpr std::uint32_t kDriveNoRootDir = 1u;
inline constexpr std::uint32_t kDriveFixed = 3u;

inline constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;
inline constexpr std::uint32_t kWaitObject0 = 0x0u;
inline constexpr std::uint32_t kWaitTimeout = 0x102u;
inline constexpr std::uint32_t kWaitFailed = 0xFFFFFFFFu;

inline constexpr std::uint32_t kKeyRead = 0x00020019u;
inline constexpr std::uint32_t kRegNone = 0u;
inline constexpr std::uint32_t kRegSz = 1u;
inline constexpr std::uint32_t kRegExpandSz = 2u;
inline constexpr std::uint32_t kRegBinary = 3u;
inline constexpr std::uint32_t kRegDword = 4u;
inline constexpr std::uint32_t kRegMultiSz = 7u;
inline constexpr std::uint32_t kRegQword = 11u;

inline constexpr std::uint32_t kSeeMaskNoCloseProcess = 0x40u;
inline constexpr std::uint32_t kShellExecuteInfoSize32 = 60u;
inline constexpr int kSwHide = 0;

inline constexpr std::uint16_t kVtEmpty = 0;
inline constexpr std::uint16_t kVtNull = 1;
inline constexpr std::uint16_t kVtI4 = 3;
inline constexpr std::uint16_t kVtBstr = 8;
inline constexpr std::uint16_t kVtUi1 = 17;
inline constexpr std::uint16_t kVtArray = 0x2000;

inline constexpr int kGeoClassNation = 16;
inline constexpr int kGeoIso3 = 5;
inline constexpr std::int32_t kGeoIdNotAvailable = -1;
}  // namespace win

// Result of a read or write: whether the call itself succeeded and how many bytes moved, so a
// short transfer is told apart from a failure.
struct IoResult {
  bool ok = false;
  std::uint32_t count = 0;
};

// ---------------------------------------------------------------------------------------------
// Raw devices and volumes: \\.\PhysicalDriveN and \\.\X:

// One entry of IOCTL_DISK_GET_DRIVE_LAYOUT's PARTITION_INFORMATION, as far as the library uses it.
struct PartitionInfo {
  std::uint64_t startingOffset = 0;  // bytes
  std::uint64_t length = 0;          // bytes
  std::uint32_t hiddenSectors = 0;
  std::uint32_t partitionNumber = 0;  // 0 for empty slots and extended containers
  std::uint8_t partitionType = 0;
  bool bootIndicator = false;
  bool recognized = false;
};

struct DriveLayout {
  std::uint32_t signature = 0;
  std::vector<PartitionInfo> entries;
};

class Device {
 public:
  virtual ~Device() = default;  // CloseHandle
  [[nodiscard]] virtual IoResult read(std::span<std::uint8_t> out) = 0;
  [[nodiscard]] virtual IoResult write(std::span<const std::uint8_t> in) = 0;
  [[nodiscard]] virtual bool flush() = 0;
  // SetFilePointerEx(FILE_BEGIN), only after Devices::lookUpPositioning() found it.
  [[nodiscard]] virtual bool seek(std::uint64_t offset) = 0;
  // IOCTL_DISK_GET_DRIVE_GEOMETRY_EX: DiskSize in bytes, or nothing when the request fails.
  [[nodiscard]] virtual std::optional<std::uint64_t> diskSize() = 0;
  // IOCTL_DISK_GET_DRIVE_LAYOUT into an output buffer of `bufferBytes`; nothing when the request
  // fails, the buffer too small for the layout included.
  [[nodiscard]] virtual std::optional<DriveLayout> driveLayout(std::uint32_t bufferBytes) = 0;
  [[nodiscard]] virtual bool lockVolume() = 0;      // FSCTL_LOCK_VOLUME
  [[nodiscard]] virtual bool dismountVolume() = 0;  // FSCTL_DISMOUNT_VOLUME
  [[nodiscard]] virtual bool unlockVolume() = 0;    // FSCTL_UNLOCK_VOLUME
};

class Devices {
 public:
  virtual ~Devices() = default;
  // CreateFileA / CreateFileW with OPEN_EXISTING; null when the open fails.
  [[nodiscard]] virtual std::unique_ptr<Device> openA(const std::string& path, std::uint32_t access,
                                        std::uint32_t share, std::uint32_t flagsAndAttributes) = 0;
  [[nodiscard]] virtual std::unique_ptr<Device> openW(const std::u16string& path, std::uint32_t access,
                                        std::uint32_t share, std::uint32_t flagsAndAttributes) = 0;
  // LoadLibraryA("Kernel32.DLL") + GetProcAddress("SetFilePointerEx"): whether the 64-bit
  // positioning function exists. The caller keeps the answer for the life of the process.
  [[nodiscard]] virtual bool lookUpPositioning() = 0;
};

// ---------------------------------------------------------------------------------------------
// Files and directories.

class File {
 public:
  virtual ~File() = default;  // CloseHandle
  [[nodiscard]] virtual IoResult read(std::span<std::uint8_t> out) = 0;
  [[nodiscard]] virtual IoResult write(std::span<const std::uint8_t> in) = 0;
  [[nodiscard]] virtual bool seek(std::uint64_t offset) = 0;          // SetFilePointer(FILE_BEGIN)
  [[nodiscard]] virtual std::optional<std::uint64_t> size() = 0;      // GetFileSize
  [[nodiscard]] virtual bool flush() = 0;  // FlushFileBuffers: the data is on the disk
  [[nodiscard]] virtual bool close() = 0;  // explicit close whose result matters (a script must reach the disk)
};

// One entry of a directory as the file system holds it: the UTF-16 name, never converted.
struct DirectoryEntry {
  std::uint32_t attributes = 0;
  std::u16string name;
};

class Directory;

// What an open of a directory for the deletion walk found.
enum class DirectoryStatus { Opened, Link, NotDirectory, Failed };
struct OpenedDirectory {
  DirectoryStatus status = DirectoryStatus::Failed;
  std::unique_ptr<Directory> directory;  // only with Opened
};

// A directory held open while the deletion walk works in it, checked through the handle to be
// a plain directory (no junction, no link). Windows: CreateFileW with FILE_FLAG_BACKUP_SEMANTICS
// | FILE_FLAG_OPEN_REPARSE_POINT and without FILE_SHARE_DELETE, so that nobody can rename or
// replace it while it is held; the names below are joined to its \\?\ path. Host: a
// descriptor (O_DIRECTORY | O_NOFOLLOW) that every call below is relative to. A name is one
// component as list() gave it; the caller never passes one holding a separator.
class Directory {
 public:
  virtual ~Directory() = default;  // CloseHandle
  // FindFirstFileW / FindNextFileW over the directory, "." and ".." included as listed;
  // nothing when the listing cannot be made.
  [[nodiscard]] virtual std::optional<std::vector<DirectoryEntry>> list() = 0;
  // The child directory, opened and checked as this one was.
  [[nodiscard]] virtual OpenedDirectory openChild(const std::u16string& name) = 0;
  [[nodiscard]] virtual bool deleteFile(const std::u16string& name) = 0;       // DeleteFileW
  // RemoveDirectoryW: an empty directory, or a directory link as itself.
  [[nodiscard]] virtual bool removeDirectory(const std::u16string& name) = 0;
  // The entry's attributes, as SetFileAttributesW sets them; never through a link.
  [[nodiscard]] virtual bool setAttributes(const std::u16string& name, std::uint32_t attributes) = 0;
};

// The security a created file gets: the default one, or a descriptor that grants access to
// Administrators and SYSTEM only (nothing inherited).
enum class FileSecurity { Default, AdministratorsOnly };

class Files {
 public:
  virtual ~Files() = default;
  [[nodiscard]] virtual bool existsW(const std::u16string& path) = 0;  // PathFileExistsW
  [[nodiscard]] virtual bool existsA(const std::string& path) = 0;     // PathFileExistsA
  [[nodiscard]] virtual std::uint32_t getAttributesW(const std::u16string& path) = 0;  // or kInvalidFileAttributes
  [[nodiscard]] virtual bool setAttributesW(const std::u16string& path, std::uint32_t attributes) = 0;
  [[nodiscard]] virtual bool deleteW(const std::u16string& path) = 0;
  [[nodiscard]] virtual bool removeDirectoryW(const std::u16string& path) = 0;
  // CreateFileW; `creation` is kOpenExisting or kCreateNew, `attributes` may carry
  // kFileFlagDeleteOnClose. Null when the open fails.
  [[nodiscard]] virtual std::unique_ptr<File> openW(const std::u16string& path, std::uint32_t access,
                                      std::uint32_t share, std::uint32_t creation,
                                      std::uint32_t attributes,
                                      FileSecurity security) = 0;
  // The directory at `path`, opened for the deletion walk (see Directory).
  [[nodiscard]] virtual OpenedDirectory openDirectoryW(const std::u16string& path) = 0;
  // MoveFileExW(MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH): `from` takes the place of
  // `to` in one step; rename() on the host.
  [[nodiscard]] virtual bool replaceW(const std::u16string& from, const std::u16string& to) = 0;
  [[nodiscard]] virtual std::uint32_t driveTypeW(const std::u16string& root) = 0;  // GetDriveTypeW
};

// ---------------------------------------------------------------------------------------------
// Processes.

// The fields of SHELLEXECUTEINFOW that the library sets; every other field stays zero.
struct LaunchRecord {
  std::uint32_t cbSize = win::kShellExecuteInfoSize32;
  std::uint32_t fMask = win::kSeeMaskNoCloseProcess;
  std::u16string file;
  std::u16string parameters;
  int nShow = win::kSwHide;
};

class Process {
 public:
  virtual ~Process() = default;  // CloseHandle(hProcess)
  // WaitForSingleObject; may be called again after a time-out on the same process.
  [[nodiscard]] virtual std::uint32_t wait(std::uint32_t timeoutMs) = 0;
};

class Processes {
 public:
  virtual ~Processes() = default;
  // ShellExecuteExW; null when the program could not be started.
  [[nodiscard]] virtual std::unique_ptr<Process> shellExecute(const LaunchRecord& record) = 0;
};

// ---------------------------------------------------------------------------------------------
// Registry, read only.

enum class Hive { LocalMachine, CurrentUser };

enum class QueryStatus { Ok, Missing, MoreData, Failed };

struct RegistryValue {
  QueryStatus status = QueryStatus::Missing;
  std::uint32_t type = win::kRegNone;
  std::vector<std::uint8_t> data;  // at most the capacity asked for
  std::uint32_t needed = 0;        // MoreData: the size in bytes the value needs

  // The data read as a REG_DWORD (its first four bytes); nothing when it holds fewer. The
  // callers check `type`: they differ in which types they take.
  [[nodiscard]] std::optional<std::uint32_t> dword() const { return bytes::LoadU32(data, 0); }

  // The data read as a REG_SZ: UTF-16LE up to the first NUL (a value need not hold one) or the
  // last whole unit.
  [[nodiscard]] std::u16string text() const {
    std::u16string out;
    for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
      const char16_t c = static_cast<char16_t>(*bytes::LoadU16(data, i));
      if (c == 0) break;
      out.push_back(c);
    }
    return out;
  }
};

class RegistryKey {
 public:
  virtual ~RegistryKey() = default;  // RegCloseKey
  // RegQueryValueExW into a buffer of `capacityBytes`; MoreData when the value does not fit.
  [[nodiscard]] virtual RegistryValue query(const std::u16string& name, std::uint32_t capacityBytes) = 0;
};

class Registry {
 public:
  virtual ~Registry() = default;
  // RegOpenKeyExW(hive, subkey, 0, access); null when the key does not open.
  [[nodiscard]] virtual std::unique_ptr<RegistryKey> open(Hive hive, const std::u16string& subkey,
                                            std::uint32_t access) = 0;
};

// ---------------------------------------------------------------------------------------------
// The debugger channel.

class Debugger {
 public:
  virtual ~Debugger() = default;
  virtual void outputW(std::u16string_view text) = 0;  // OutputDebugStringW
  virtual void outputA(std::string_view text) = 0;     // OutputDebugStringA
};

// ---------------------------------------------------------------------------------------------
// COM and WMI, step by step, so that the callers can tell which step failed.

struct Variant {
  std::uint16_t vt = win::kVtEmpty;
  std::u16string text;              // VT_BSTR
  std::vector<std::uint8_t> bytes;  // VT_ARRAY | VT_UI1
  std::int64_t integer = 0;         // VT_I4, VT_UI1 and the other integer types
  // VT_ARRAY: elements SafeArrayGetElement could not read; they stand in `bytes` as 0.
  std::uint32_t unreadElements = 0;
};

class WmiObject {  // IWbemClassObject
 public:
  virtual ~WmiObject() = default;  // Release
  // IWbemClassObject::Get(name, 0, ...); false when the call fails.
  // The Variant's type tells what was read, so callers may leave the result aside.
  virtual bool get(const std::u16string& property, Variant& out) = 0;
};

class WmiEnumerator {  // IEnumWbemClassObject
 public:
  virtual ~WmiEnumerator() = default;
  // Next(WBEM_INFINITE, 1, ...); null when no object is returned.
  [[nodiscard]] virtual std::unique_ptr<WmiObject> next() = 0;
};

class WmiServices {  // IWbemServices
 public:
  virtual ~WmiServices() = default;
  // CoSetProxyBlanket(WINNT, NONE, null, CALL, IMPERSONATE, null, EOAC_NONE) on this proxy.
  [[nodiscard]] virtual bool setProxyBlanket() = 0;
  // ExecQuery("WQL", query, FORWARD_ONLY | RETURN_IMMEDIATELY); null on failure.
  [[nodiscard]] virtual std::unique_ptr<WmiEnumerator> execQuery(const std::u16string& query) = 0;
};

class WmiLocator {  // IWbemLocator
 public:
  virtual ~WmiLocator() = default;
  [[nodiscard]] virtual std::unique_ptr<WmiServices> connectServer(const std::u16string& nameSpace) = 0;
};

class Wmi {
 public:
  virtual ~Wmi() = default;
  [[nodiscard]] virtual std::int32_t coInitialize() = 0;  // HRESULT; negative is failure, S_FALSE success
  virtual void coUninitialize() = 0;
  // CoCreateInstance(CLSID_WbemLocator, CLSCTX_INPROC_SERVER, IID_IWbemLocator); null on failure.
  [[nodiscard]] virtual std::unique_ptr<WmiLocator> createLocator() = 0;
  // One query at a time within the process, from before COM is initialised until it is undone;
  // a thread that already holds the turn may take it again.
  virtual void beginQuery() {}
  virtual void endQuery() {}
};

// ---------------------------------------------------------------------------------------------
// System facts.

struct OsVersion {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t build = 0;
};

class System {
 public:
  virtual ~System() = default;
  // GetModuleFileNameW(module, buffer, 260): the full name, empty when none was obtained.
  [[nodiscard]] virtual std::u16string moduleFileName(std::uintptr_t module) = 0;
  virtual void sleep(std::uint32_t milliseconds) = 0;
  // GetVersionExW with OSVERSIONINFOEXW (284 bytes); nothing when the call fails.
  [[nodiscard]] virtual std::optional<OsVersion> version() = 0;
  // GetUserGeoID looked up in KERNEL32; nothing when the function is not there.
  [[nodiscard]] virtual std::optional<std::int32_t> userGeoId(int geoClass) = 0;
  // GetGeoInfoA looked up in KERNEL32, writing into `buffer`; false when the function is not
  // there (and then nothing is called).
  [[nodiscard]] virtual bool geoInfoA(std::int32_t geoId, int geoType, std::span<char> buffer,
                        std::uint16_t language) = 0;
  // MultiByteToWideChar / WideCharToMultiByte with CP_ACP.
  [[nodiscard]] virtual std::u16string ansiToWide(std::string_view text) = 0;
  [[nodiscard]] virtual std::string wideToAnsi(std::u16string_view text) = 0;
  // GetACP and GetOEMCP: the code pages of those conversions and of the console.
  [[nodiscard]] virtual std::uint32_t ansiCodePage() = 0;
  [[nodiscard]] virtual std::uint32_t oemCodePage() = 0;
  // WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS) with "?" as the default character: a
  // character without its own byte becomes '?', never a look-alike such as '\' for U+FF3C.
  [[nodiscard]] virtual std::string wideToAnsiNoBestFit(std::u16string_view text) = 0;
  // The directory that holds the system's own programs, as a 32-bit process must name it to
  // reach the native ones (Sysnative under WOW64); empty when unknown.
  [[nodiscard]] virtual std::u16string systemDirectory() = 0;
  [[nodiscard]] virtual std::u16string windowsDirectory() = 0;
  // GetSystemDirectoryW as it stands: where the loader looks for this process's libraries
  // (under WOW64 the name that redirection maps to SysWOW64); empty when unknown.
  [[nodiscard]] virtual std::u16string librarySystemDirectory() = 0;
};

// ---------------------------------------------------------------------------------------------
// Private-profile (ini) files.

class Profiles {
 public:
  virtual ~Profiles() = default;
  // GetPrivateProfileStringW(section, key, defaultValue, buffer, size, file): at most size - 1
  // characters of the value.
  [[nodiscard]] virtual std::u16string getString(const std::u16string& section, const std::u16string& key,
                                   const std::u16string& defaultValue, std::uint32_t size,
                                   const std::u16string& file) = 0;
};

// ---------------------------------------------------------------------------------------------
// Dynamic libraries.

class DynamicLibrary {
 public:
  virtual ~DynamicLibrary() = default;  // FreeLibrary
  [[nodiscard]] virtual void* symbol(const char* name) = 0;  // GetProcAddress; null when missing
};

class Libraries {
 public:
  virtual ~Libraries() = default;
  // LoadLibraryW on a full path; null when it does not load.
  [[nodiscard]] virtual std::unique_ptr<DynamicLibrary> load(const std::u16string& path) = 0;
};

// All ports together, as the library object holds them.
struct Platform {
  Devices& devices;
  Files& files;
  Processes& processes;
  Registry& registry;
  Debugger& debugger;
  Wmi& wmi;
  System& system;
  Profiles& profiles;
  Libraries& libraries;
};

}  // namespace dravik::platform
