// Raw disks and volumes: \\.\PhysicalDriveN and \\.\X:.
#include <windows.h>
#include <winioctl.h>

#include <array>
#include <cstring>

#include "platform/win32/adapters.h"
#include "platform/win32/handle.h"
#include "platform/win32/wide.h"

namespace dravik::platform::win32 {

namespace {

std::uint32_t LoadLe32(std::span<const std::uint8_t> bytes, std::size_t at) {
  if (at > bytes.size() || bytes.size() - at < 4) return 0;
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

std::uint64_t LoadLe64(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint64_t>(LoadLe32(bytes, at)) |
         static_cast<std::uint64_t>(LoadLe32(bytes, at + 4)) << 32;
}

// DRIVE_LAYOUT_INFORMATION: PartitionCount, Signature, then PARTITION_INFORMATION entries of
// StartingOffset (8), PartitionLength (8), HiddenSectors (4), PartitionNumber (4),
// PartitionType, BootIndicator, RecognizedPartition, RewritePartition (1 each).
constexpr std::size_t kLayoutHeaderBytes = 8;
constexpr std::size_t kPartitionInfoBytes = 32;

std::optional<DriveLayout> ParseDriveLayout(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kLayoutHeaderBytes) return std::nullopt;
  const std::uint32_t count = LoadLe32(bytes, 0);
  if (count > (bytes.size() - kLayoutHeaderBytes) / kPartitionInfoBytes) return std::nullopt;
  DriveLayout layout;
  layout.signature = LoadLe32(bytes, 4);
  layout.entries.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto entry = bytes.subspan(kLayoutHeaderBytes + i * kPartitionInfoBytes,
                                     kPartitionInfoBytes);
    PartitionInfo info;
    info.startingOffset = LoadLe64(entry, 0);
    info.length = LoadLe64(entry, 8);
    info.hiddenSectors = LoadLe32(entry, 16);
    info.partitionNumber = LoadLe32(entry, 20);
    info.partitionType = entry[24];
    info.bootIndicator = entry[25] != 0;
    info.recognized = entry[26] != 0;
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
    std::array<std::uint8_t, 40> geometry{};  // DISK_GEOMETRY_EX, zeroed before the request
    DWORD returned = 0;
    if (!DeviceIoControl(handle_.get(), IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0,
                         geometry.data(), static_cast<DWORD>(geometry.size()), &returned,
                         nullptr))
      return std::nullopt;
    return LoadLe64(geometry, 24);  // DiskSize follows the 24-byte DISK_GEOMETRY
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
