// Shared pieces of the raw reader's unit tests: a fake disk 0 holding a built image, and a
// devices wrapper that records every read the reader makes (offset and length).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "fake_platform.h"
#include "ntfs/ntfs.h"
#include "ntfs_image_builder.h"

namespace dravik::testing {

using testing::ByteVector;

struct DiskRead {
  std::uint64_t offset;  // from the disk's first byte
  std::uint32_t length;
  bool operator==(const DiskRead&) const = default;
};

class RecordingDevices final : public platform::Devices {
 public:
  explicit RecordingDevices(platform::Devices& inner) : inner_(inner) {}
  std::unique_ptr<platform::Device> openA(const std::string& path, std::uint32_t access,
                                          std::uint32_t share, std::uint32_t flags) override {
    opens.push_back({path, access, share, flags});
    auto device = inner_.openA(path, access, share, flags);
    if (!device) return nullptr;
    return std::make_unique<Recording>(std::move(device), reads);
  }
  std::unique_ptr<platform::Device> openW(const std::u16string& path, std::uint32_t access,
                                          std::uint32_t share, std::uint32_t flags) override {
    return inner_.openW(path, access, share, flags);
  }
  bool lookUpPositioning() override { return inner_.lookUpPositioning(); }

  struct Open {
    std::string path;
    std::uint32_t access, share, flags;
  };
  std::vector<Open> opens;
  std::vector<DiskRead> reads;

 private:
  struct Recording final : platform::Device {
    Recording(std::unique_ptr<platform::Device> d, std::vector<DiskRead>& log)
        : d_(std::move(d)), log_(log) {}
    platform::IoResult read(std::span<std::uint8_t> out) override {
      log_.push_back({pos_, static_cast<std::uint32_t>(out.size())});
      const auto r = d_->read(out);
      pos_ += r.count;
      return r;
    }
    platform::IoResult write(std::span<const std::uint8_t> in) override { return d_->write(in); }
    bool flush() override { return d_->flush(); }
    bool seek(std::uint64_t offset) override {
      pos_ = offset;
      return d_->seek(offset);
    }
    std::optional<std::uint64_t> diskSize() override { return d_->diskSize(); }
    std::optional<platform::DriveLayout> driveLayout(std::uint32_t b) override { return d_->driveLayout(b); }
    bool lockVolume() override { return d_->lockVolume(); }
    bool dismountVolume() override { return d_->dismountVolume(); }
    bool unlockVolume() override { return d_->unlockVolume(); }
    std::unique_ptr<platform::Device> d_;
    std::vector<DiskRead>& log_;
    std::uint64_t pos_ = 0;
  };
  platform::Devices& inner_;
};

// Disk 0 of a fake machine, read through the recording wrapper.
struct ReaderRig {
  ReaderRig() : lib(false), devices(lib.lib->os().devices) {}
  void disk(ByteVector bytes, int number = 0) {
    lib.machine.disk(number == 0 ? u"\\\\.\\PhysicalDrive0" : u"\\\\.\\PhysicalDrive1").bytes =
        std::move(bytes);
  }
  std::optional<ByteVector> read(int index, std::string_view name, int disk = 0) {
    devices.reads.clear();
    auto result = ntfs::ReadNtfsFile(devices, lib.lib->positioning, disk, index, name);
    EXPECT_TRUE(lib.machine.open.allClosed()) << "a handle outlived the read";
    return result;
  }
  testing::FakeLibrary lib;
  RecordingDevices devices;
};

inline ByteVector Bytes(std::string_view text) { return ByteVector(text.begin(), text.end()); }

inline ByteVector Pattern(std::size_t size, std::uint32_t seed = 1) {
  ByteVector out(size);
  std::uint32_t x = seed;
  for (auto& b : out) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 16);
  }
  return out;
}

}  // namespace dravik::testing
