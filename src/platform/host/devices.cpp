// A device is an image file (raw, or a virtual hard disk by its name's ".vhd"), a link to a
// block device (its size from BLKGETSIZE64) or, for a volume, the drive letter's link. The sharing modes have no counterpart here; the volume lock
// is an exclusive flock, which another open of the same volume cannot take at the same time.
#include "platform/host/devices.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <cstdint>

#include "platform/host/sim/drive_layout.h"
#include "platform/host/sim/vhd_image.h"

namespace dravik::platform::host {
namespace {

// What a raw and a virtual hard disk handle share: the descriptor, closed with the handle, and
// the volume lock, an exclusive flock on it. Dismounting and unlocking need the lock that this
// handle holds.
class DescriptorDevice : public Device {
 public:
  explicit DescriptorDevice(int fd) : fd_(fd) {}
  ~DescriptorDevice() override {
    if (fd_ >= 0) ::close(fd_);
  }
  DescriptorDevice(const DescriptorDevice&) = delete;
  DescriptorDevice& operator=(const DescriptorDevice&) = delete;
  int release() { return std::exchange(fd_, -1); }

  bool flush() override { return ::fsync(fd_) == 0; }

  bool lockVolume() override {
    if (locked_) return true;
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0)
      if (errno != EINTR) return false;
    locked_ = true;
    return true;
  }
  bool dismountVolume() override { return locked_; }
  bool unlockVolume() override {
    if (!locked_) return false;
    ::flock(fd_, LOCK_UN);
    locked_ = false;
    return true;
  }

 protected:
  int fd() const { return fd_; }

 private:
  int fd_;
  bool locked_ = false;
};

// The whole span at `offset` through pread or pwrite, across short transfers and signals.
template <class Byte, class Transfer>
bool TransferAll(int fd, std::uint64_t offset, std::span<Byte> bytes, Transfer transfer) {
  if (offset > static_cast<std::uint64_t>(INT64_MAX) - bytes.size()) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = transfer(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool PreadAll(int fd, std::uint64_t offset, std::span<std::uint8_t> out) {
  return TransferAll(fd, offset, out, ::pread);
}

bool PwriteAll(int fd, std::uint64_t offset, std::span<const std::uint8_t> in) {
  return TransferAll(fd, offset, in, ::pwrite);
}

VhdFileIo VhdIo(int fd, std::uint64_t fileBytes);

// ERROR_INSUFFICIENT_BUFFER: a layout that does not fit the caller's output buffer is no answer.
std::optional<DriveLayout> FittingLayout(std::optional<DriveLayout> layout, std::uint32_t bufferBytes) {
  if (!layout || DriveLayoutBytes(layout->entries.size()) > bufferBytes) return std::nullopt;
  return layout;
}

class HostDevice final : public DescriptorDevice {
 public:
  explicit HostDevice(int descriptor) : DescriptorDevice(descriptor) {
    // A raw disk of Windows moves whole sectors only: a block device of 4096-byte sectors
    // refuses a read of 512 bytes as \\.\PhysicalDriveN of a 4Kn disk does. An image file is a
    // disk of 512-byte sectors, which every transfer of the library is made of.
    struct stat st {};
    int logical = 0;
    if (::fstat(fd(), &st) == 0 && S_ISBLK(st.st_mode) && ::ioctl(fd(), BLKSSZGET, &logical) == 0 && logical > 0)
      sectorBytes_ = static_cast<std::uint32_t>(logical);
  }

  IoResult read(std::span<std::uint8_t> out) override {
    if (!WholeSectors(out.size())) return {false, 0};  // ERROR_INVALID_PARAMETER
    std::size_t done = 0;
    while (done < out.size()) {
      const ssize_t n = ::read(fd(), out.data() + done, out.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return {false, Count(done)};
      if (n == 0) break;  // the end of the disk: a short read, as Windows reports it
      done += static_cast<std::size_t>(n);
    }
    return {true, Count(done)};
  }

  IoResult write(std::span<const std::uint8_t> in) override {
    if (!WholeSectors(in.size())) return {false, 0};
    std::size_t done = 0;
    while (done < in.size()) {
      const ssize_t n = ::write(fd(), in.data() + done, in.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return {false, Count(done)};
      done += static_cast<std::size_t>(n);
    }
    return {true, Count(done)};
  }

  bool seek(std::uint64_t offset) override {
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) return false;
    return ::lseek(fd(), static_cast<off_t>(offset), SEEK_SET) >= 0;
  }

  std::optional<std::uint64_t> diskSize() override {
    struct stat st {};
    if (::fstat(fd(), &st) != 0) return std::nullopt;
    if (S_ISREG(st.st_mode)) return static_cast<std::uint64_t>(st.st_size);
    if (S_ISBLK(st.st_mode)) {
      std::uint64_t bytes = 0;
      if (::ioctl(fd(), BLKGETSIZE64, &bytes) == 0) return bytes;
    }
    return std::nullopt;
  }

  std::optional<DriveLayout> driveLayout(std::uint32_t bufferBytes) override {
    const auto size = diskSize();
    if (!size) return std::nullopt;
    // Positioned reads, so the handle's own position stays where the caller left it.
    const auto read = [this](std::uint64_t lba, std::span<std::uint8_t, kLayoutSectorBytes> out) {
      if (lba > static_cast<std::uint64_t>(INT64_MAX) / kLayoutSectorBytes) return false;
      return PreadAll(fd(), lba * kLayoutSectorBytes, out);
    };
    return FittingLayout(ComputeDriveLayout(read, *size), bufferBytes);
  }

 private:
  static std::uint32_t Count(std::size_t n) { return static_cast<std::uint32_t>(n); }

  // Whether a transfer of `bytes` at the handle's position covers whole sectors of the device.
  bool WholeSectors(std::size_t bytes) const {
    if (sectorBytes_ <= 1) return true;
    const off_t at = ::lseek(fd(), 0, SEEK_CUR);
    return at >= 0 && static_cast<std::uint64_t>(at) % sectorBytes_ == 0 && bytes % sectorBytes_ == 0;
  }

  std::uint32_t sectorBytes_ = 1;  // any transfer: an image file, or a volume's folder
};

// A virtual hard disk file as the disk it holds; the handle's position is its own, as the file
// pointer of a disk handle is.
class VhdDevice final : public DescriptorDevice {
 public:
  VhdDevice(int descriptor, VhdImage image) : DescriptorDevice(descriptor), image_(std::move(image)) {}

  IoResult read(std::span<std::uint8_t> out) override {
    const std::uint64_t size = image_.diskBytes();
    const std::size_t n = position_ >= size ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), size - position_));
    if (!image_.read(position_, out.first(n))) return {false, 0};
    position_ += n;
    return {true, static_cast<std::uint32_t>(n)};  // short at the end of the disk
  }

  IoResult write(std::span<const std::uint8_t> in) override {
    const std::uint64_t size = image_.diskBytes();
    const std::size_t n = position_ >= size ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(in.size(), size - position_));
    if (n == 0 && !in.empty()) return {false, 0};
    if (!image_.write(position_, in.first(n))) return {false, 0};
    position_ += n;
    return {true, static_cast<std::uint32_t>(n)};
  }

  bool seek(std::uint64_t offset) override {
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) return false;
    position_ = offset;
    return true;
  }
  std::optional<std::uint64_t> diskSize() override { return image_.diskBytes(); }

  std::optional<DriveLayout> driveLayout(std::uint32_t bufferBytes) override {
    const auto read = [this](std::uint64_t lba, std::span<std::uint8_t, kLayoutSectorBytes> out) {
      if (lba > image_.diskBytes() / kLayoutSectorBytes) return false;
      return image_.read(lba * kLayoutSectorBytes, out);
    };
    return FittingLayout(ComputeDriveLayout(read, image_.diskBytes()), bufferBytes);
  }

 private:
  VhdImage image_;
  std::uint64_t position_ = 0;
};

int OpenFlags(std::uint32_t access) {
  const bool r = (access & win::kGenericRead) != 0;
  const bool w = (access & win::kGenericWrite) != 0;
  if (r && w) return O_RDWR;
  if (w) return O_WRONLY;
  return O_RDONLY;
}

class HostDevices final : public Devices {
 public:
  explicit HostDevices(DevicePathResolver resolve) : resolve_(std::move(resolve)) {}

  std::unique_ptr<Device> openA(const std::string& path, std::uint32_t access, std::uint32_t share,
                                std::uint32_t flags) override {
    // Device names are plain ASCII.
    std::u16string wide;
    for (char c : path) wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    return openW(wide, access, share, flags);
  }

  std::unique_ptr<Device> openW(const std::u16string& path, std::uint32_t access, std::uint32_t,
                                std::uint32_t) override {
    const auto target = resolve_ ? resolve_(path) : std::nullopt;
    if (!target || target->empty()) return nullptr;
    // O_NONBLOCK so that a FIFO in a disk's place does not wait for a writer; it is then
    // refused below, as is anything but an image, a block device or a volume's directory.
    // A virtual hard disk is read to be written (its footer, tables and bitmaps).
    int flags = OpenFlags(access);
    if (flags == O_WRONLY && IsVhdName(*target)) flags = O_RDWR;
    int fd = ::open(target->c_str(), flags | O_CLOEXEC | O_NONBLOCK);
    // A volume whose letter links to a directory opens for its lock, not for its bytes.
    if (fd < 0 && errno == EISDIR) fd = ::open(target->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    auto device = std::make_unique<HostDevice>(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode) || S_ISDIR(st.st_mode)))
      return nullptr;
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) return nullptr;
    if (!IsVhdName(*target) || !S_ISREG(st.st_mode)) return device;
    // A virtual hard disk that does not hold a valid disk does not open, as a disk that is not
    // there; the descriptor passes to the disk device.
    std::string why;
    auto image = VhdImage::Open(VhdIo(fd, static_cast<std::uint64_t>(st.st_size)), why);
    if (!image) return nullptr;
    return std::make_unique<VhdDevice>(device->release(), std::move(*image));
  }

  bool lookUpPositioning() override { return true; }

 private:
  DevicePathResolver resolve_;
};

}  // namespace

bool IsVhdName(std::string_view path) {
  if (path.size() < 4) return false;
  std::string tail(path.substr(path.size() - 4));
  for (auto& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return tail == ".vhd";
}

namespace {

VhdFileIo VhdIo(int fd, std::uint64_t fileBytes) {
  return {[fd](std::uint64_t at, std::span<std::uint8_t> out) { return PreadAll(fd, at, out); },
          [fd](std::uint64_t at, std::span<const std::uint8_t> in) { return PwriteAll(fd, at, in); },
          fileBytes};
}

}  // namespace

std::optional<std::string> DiskFileKind(const std::string& path, std::string& why) {
  if (!IsVhdName(path)) return "raw image";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    why = std::strerror(errno);
    return std::nullopt;
  }
  struct stat st {};
  std::optional<std::string> kind;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    why = "not a regular file";
  } else if (const auto image = VhdImage::Open(VhdIo(fd, static_cast<std::uint64_t>(st.st_size)), why)) {
    kind = image->dynamic() ? "dynamic virtual hard disk" : "fixed virtual hard disk";
  }
  ::close(fd);
  return kind;
}

std::unique_ptr<Devices> MakeDevices(DevicePathResolver resolve) {
  return std::make_unique<HostDevices>(std::move(resolve));
}

}  // namespace dravik::platform::host
