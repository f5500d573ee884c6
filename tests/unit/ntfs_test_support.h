// Shared pieces of the raw reader's unit tests: a fake disk 0 holding a built image, read
// through the devices wrapper that records every read the reader makes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "fake_platform.h"
#include "recording_devices.h"
#include "ntfs/ntfs.h"
#include "ntfs_image_builder.h"

namespace dravik::testing {

using testing::ByteVector;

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
