// A devices wrapper for tests that records every read made on the disks it opens (offset and
// length), and may fail the reads that cover one byte, as a bad sector does.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/ports.h"

namespace dravik::testing {

struct DiskRead {
  std::uint64_t offset;  // from the disk's first byte
  std::uint32_t length;
  bool operator==(const DiskRead&) const = default;
};

class RecordingDevices final : public platform::Devices {
 public:
  explicit RecordingDevices(platform::Devices& inner) : inner_(inner) {}
  // Every read that covers disk byte `bad` fails, as a bad sector does.
  RecordingDevices(platform::Devices& inner, std::uint64_t bad) : inner_(inner), bad_(bad) {}
  std::unique_ptr<platform::Device> openA(const std::string& path, std::uint32_t access,
                                          std::uint32_t share, std::uint32_t flags) override {
    opens.push_back({path, access, share, flags});
    auto device = inner_.openA(path, access, share, flags);
    if (!device) return nullptr;
    return std::make_unique<Recording>(std::move(device), reads, bad_);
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
    Recording(std::unique_ptr<platform::Device> d, std::vector<DiskRead>& log,
              std::optional<std::uint64_t> bad)
        : d_(std::move(d)), log_(log), bad_(bad) {}
    platform::IoResult read(std::span<std::uint8_t> out) override {
      log_.push_back({pos_, static_cast<std::uint32_t>(out.size())});
      if (bad_ && pos_ <= *bad_ && *bad_ - pos_ < out.size()) return {false, 0};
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
    std::optional<std::uint64_t> bad_;
    std::uint64_t pos_ = 0;
  };
  platform::Devices& inner_;
  std::optional<std::uint64_t> bad_;
};

}  // namespace dravik::testing
