// Raw disks and volumes: \\.\PhysicalDriveN and \\.\X:.
#include <windows.h>
#include <winioctl.h>

#include <array>
#include <cstring>

#include "bytes/le.h"
#include "platform/win32/adapters.h"
#include "platform/win32/handle.h"
#include "platform/win32/wide.h"

namespace dravik::platform::win32 {

namespace {

// DRIVE_LAYOUT_INFORMATION: PartitionCount, Signature, then PARTITION_INFORMATION entries of
// StartingOffset (8), PartitionLength (8), HiddenSectors (4), PartitionNumber (4),
// PartitionType, BootIndicator, RecognizedPartition, RewritePartition (1 each).
constexpr std::size_t kLayoutHeaderBytes = 8;
constexpr std::size_t kPartitionInfoBytes = 32;
constexpr std::size_t kLayoutCount = 0;
constexpr std::size_t kLayoutSignature = 4;
constexpr std::size_t kInfoStartingOffset = 0;
constexpr std::size_t kInfoLength = 8;
constexpr std::size_t kInfoHiddenSectors = 16;
constexpr std::size_t kInfoNumber = 20;
constexpr std::size_t kInfoType = 24;
constexpr std::size_t kInfoBootIndicator = 25;
constexpr std::size_t kInfoRecognized = 26;
// DISK_GEOMETRY_EX: DiskSize follows the 24-byte DISK_GEOMETRY.
constexpr std::size_t kGeometryExBytes = 40;
constexpr std::size_t kGeometryDiskSize = 24;

std::optional<DriveLayout> ParseDriveLayout(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kLayoutHeaderBytes) return std::nullopt;
  const std::uint32_t count = bytes::LoadU32(bytes, kLayoutCount).value_or(0);
  if (count > (bytes.size() - kLayoutHeaderBytes) / kPartitionInfoBytes) return std::nullopt;
  DriveLayout layout;
  layout.signature = bytes::LoadU32(bytes, kLayoutSignature).value_or(0);
  layout.entries.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto entry = bytes.subspan(kLayoutHeaderBytes + i * kPartitionInfoBytes,
                                     kPartitionInfoBytes);
    PartitionInfo info;
    info.startingOffset = bytes::LoadU64(entry, kInfoStartingOffset).value_or(0);
    info.length = bytes::LoadU64(entry, kInfoLength).value_or(0);
    info.hiddenSectors = bytes::LoadU32(entry, kInfoHiddenSectors).value_or(0);
    info.partitionNumber = bytes::LoadU32(entry, kInfoNumber).value_or(0);
    info.partitionType = bytes::LoadU8(entry, kInfoType).value_or(0);
    info.bootIndicator = bytes::LoadU8(entry, kInfoBootIndicator).value_or(0) != 0;
    info.recognized = bytes::LoadU8(entry, kInfoRecognized).value_or(0) != 0;
    layout.entries.push_back(info);
  }
  return layout;
}

class Win32Device final : public Device {
 public:
  Win32Device(HANDLE handle, const SetFilePointerExFn& setFilePointerEx)
      : handle_(handle), setFilePointerEx_(setFilePointerEx) {}

  IoResult read(std::span<std::uint8_t> out) override { return ReadHandle(handle_.get(), out); }

  IoResult write(std::span<const std::uint8_t> in) override {
    return WriteHandle(handle_.get(), in);
  }

  bool flush() override { return FlushFileBuffers(handle_.get()) != FALSE; }

  bool seek(std::uint64_t offset) override {
    if (setFilePointerEx_ == nullptr) return false;
    LARGE_INTEGER distance;
    distance.QuadPart = static_cast<LONGLONG>(offset);
    return setFilePointerEx_(handle_.get(), distance, nullptr, FILE_BEGIN) != FALSE;
  }

  std::optional<std::uint64_t> diskSize() override {
    std::array<std::uint8_t, kGeometryExBytes> geometry{};  // zeroed before the request
    DWORD returned = 0;
    if (!DeviceIoControl(handle_.get(), IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0,
                         geometry.data(), static_cast<DWORD>(geometry.size()), &returned,
                         nullptr))
      return std::nullopt;
    return bytes::LoadU64(geometry, kGeometryDiskSize).value_or(0);
  }

  std::optional<DriveLayout> driveLayout(std::uint32_t bufferBytes) override {
    std::vector<std::uint8_t> buffer(bufferBytes);
    DWORD returned = 0;
    if (!DeviceIoControl(handle_.get(), IOCTL_DISK_GET_DRIVE_LAYOUT, nullptr, 0, buffer.data(),
                         bufferBytes, &returned, nullptr))
      return std::nullopt;
    const std::size_t filled = returned < bufferBytes ? returned : bufferBytes;
    return ParseDriveLayout(std::span<const std::uint8_t>(buffer.data(), filled));
  }

  bool lockVolume() override { return control(FSCTL_LOCK_VOLUME); }
  bool dismountVolume() override { return control(FSCTL_DISMOUNT_VOLUME); }
  bool unlockVolume() override { return control(FSCTL_UNLOCK_VOLUME); }

 private:
  bool control(DWORD code) {
    DWORD returned = 0;
    return DeviceIoControl(handle_.get(), code, nullptr, 0, nullptr, 0, &returned, nullptr) !=
           FALSE;
  }

  OwnedHandle handle_;
  const SetFilePointerExFn& setFilePointerEx_;
};

}  // namespace

std::unique_ptr<Device> Win32Devices::openA(const std::string& path, std::uint32_t access,
                                            std::uint32_t share,
                                            std::uint32_t flagsAndAttributes) {
  HANDLE handle = CreateFileA(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                              flagsAndAttributes, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<Win32Device>(handle, setFilePointerEx_);
}

std::unique_ptr<Device> Win32Devices::openW(const std::u16string& path, std::uint32_t access,
                                            std::uint32_t share,
                                            std::uint32_t flagsAndAttributes) {
  HANDLE handle = CreateFileW(Wide(path), access, share, nullptr, OPEN_EXISTING,
                              flagsAndAttributes, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<Win32Device>(handle, setFilePointerEx_);
}

// The module stays loaded for the life of the process, as the entry point found in it does.
bool Win32Devices::lookUpPositioning() {
  HMODULE kernel = LoadLibraryA("Kernel32.DLL");
  if (kernel == nullptr) return false;
  setFilePointerEx_ = ProcAs<SetFilePointerExFn>(GetProcAddress(kernel, "SetFilePointerEx"));
  return setFilePointerEx_ != nullptr;
}

}  // namespace dravik::platform::win32
