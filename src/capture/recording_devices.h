// A devices port that passes every call to another one and keeps, by disk offset, the bytes each
// read of a physical disk brought back: what the library read there, to be written back at the
// same offsets into an image of that disk.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ports.h"

namespace dravik::capture {

// Disk bytes by offset; touching or overlapping reads are joined into one range.
class DiskRanges {
 public:
  void add(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count);
  const std::map<std::uint64_t, std::vector<std::uint8_t>>& ranges() const { return ranges_; }
  std::uint64_t bytes() const;
  std::uint64_t end() const;  // one past the last byte held, 0 when none

 private:
  std::map<std::uint64_t, std::vector<std::uint8_t>> ranges_;
};

class RecordingDevices final : public platform::Devices {
 public:
  // Reads of devices opened by the name `recorded` (compared without regard to case) land in
  // `into`; other devices pass through unrecorded.
  RecordingDevices(platform::Devices& inner, std::u16string recorded, DiskRanges& into);

  std::unique_ptr<platform::Device> openA(const std::string& path, std::uint32_t access,
                                          std::uint32_t share, std::uint32_t flags) override;
  std::unique_ptr<platform::Device> openW(const std::u16string& path, std::uint32_t access,
                                          std::uint32_t share, std::uint32_t flags) override;
  bool lookUpPositioning() override { return inner_.lookUpPositioning(); }

 private:
  std::unique_ptr<platform::Device> wrap(std::unique_ptr<platform::Device> device,
                                         const std::u16string& path);

  platform::Devices& inner_;
  std::u16string recorded_;
  DiskRanges& into_;
};

}  // namespace dravik::capture
