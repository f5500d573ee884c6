// A device is an image file, a link to a block device (its size from BLKGETSIZE64) or, for a
// volume, the drive letter's link. The sharing modes have no counterpart here; the volume lock
// is an exclusive flock, which another open of the same volume cannot take at the same time.
#include "platform/host/devices.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/host/sim/drive_layout.h"

namespace dravik::platform::host {
namespace {

class HostDevice final : public Device {
 public:
  explicit HostDevice(int fd) : fd_(fd) {}
  ~HostDevice() override { ::close(fd_); }
  HostDevice(const HostDevice&) = delete;
  HostDevice& operator=(const HostDevice&) = delete;

  IoResult read(std::span<std::uint8_t> out) override {
    std::size_t done = 0;
    while (done < out.size()) {
      const ssize_t n = ::read(fd_, out.data() + done, out.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return {false, Count(done)};
      if (n == 0) break;  // the end of the disk: a short read, as Windows reports it
      done += static_cast<std::size_t>(n);
    }
    return {true, Count(done)};
  }

  IoResult write(std::span<const std::uint8_t> in) override {
    std::size_t done = 0;
    while (done < in.size()) {
      const ssize_t n = ::write(fd_, in.data() + done, in.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return {false, Count(done)};
      done += static_cast<std::size_t>(n);
    }
    return {true, Count(done)};
  }

  bool flush() override { return ::fsync(fd_) == 0; }

  bool seek(std::uint64_t offset) override {
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) return false;
    return ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) >= 0;
  }

  std::optional<std::uint64_t> diskSize() override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return std::nullopt;
    if (S_ISREG(st.st_mode)) return static_cast<std::uint64_t>(st.st_size);
    if (S_ISBLK(st.st_mode)) {
      std::uint64_t bytes = 0;
      if (::ioctl(fd_, BLKGETSIZE64, &bytes) == 0) return bytes;
    }
    return std::nullopt;
  }

  std::optional<DriveLayout> driveLayout(std::uint32_t bufferBytes) override {
    const auto size = diskSize();
    if (!size) return std::nullopt;
    // Positioned reads, so the handle's own position stays where the caller left it.
    const auto read = [this](std::uint64_t lba, std::span<std::uint8_t, kLayoutSectorBytes> out) {
      if (lba > static_cast<std::uint64_t>(INT64_MAX) / kLayoutSectorBytes) return false;
      const auto at = static_cast<off_t>(lba * kLayoutSectorBytes);
      std::size_t done = 0;
      while (done < out.size()) {
        const ssize_t n = ::pread(fd_, out.data() + done, out.size() - done,
                                  at + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
      }
      return true;
    };
    auto layout = ComputeDriveLayout(read, *size);
    // ERROR_INSUFFICIENT_BUFFER: the layout does not fit the caller's output buffer.
    if (!layout || DriveLayoutBytes(layout->entries.size()) > bufferBytes) return std::nullopt;
    return layout;
  }

  bool lockVolume() override {
    if (locked_) return true;
    while (true) {
      if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) break;
      if (errno != EINTR) return false;
    }
    locked_ = true;
    return true;
  }

  // Dismounting and unlocking need the lock that this handle holds.
  bool dismountVolume() override { return locked_; }

  bool unlockVolume() override {
    if (!locked_) return false;
    ::flock(fd_, LOCK_UN);
    locked_ = false;
    return true;
  }

 private:
  static std::uint32_t Count(std::size_t n) { return static_cast<std::uint32_t>(n); }

  int fd_;
  bool locked_ = false;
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
    int fd = ::open(target->c_str(), OpenFlags(access) | O_CLOEXEC | O_NONBLOCK);
    // A volume whose letter links to a directory opens for its lock, not for its bytes.
    if (fd < 0 && errno == EISDIR) fd = ::open(target->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    auto device = std::make_unique<HostDevice>(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode) || S_ISDIR(st.st_mode)))
      return nullptr;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return nullptr;
    return device;
  }

  bool lookUpPositioning() override { return true; }

 private:
  DevicePathResolver resolve_;
};

}  // namespace

std::unique_ptr<Devices> MakeDevices(DevicePathResolver resolve) {
  return std::make_unique<HostDevices>(std::move(resolve));
}

}  // namespace dravik::platform::host
