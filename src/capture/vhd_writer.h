// Disk 0's captured bytes as a dynamic virtual hard disk: only the 2 MiB blocks that hold a
// byte the library read are in the file, each with its sector bitmap marking exactly the
// sectors read, so the file's size follows what was read, not the disk's size.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "capture/recording_devices.h"

namespace dravik::capture {

inline constexpr std::size_t kVhdBlockBytes = 2u * 1024 * 1024;  // a block's data, without its bitmap

struct VhdIdentity {
  std::uint32_t timestamp = 0;  // seconds since 2000-01-01 00:00:00 UTC
  std::array<std::uint8_t, 16> uniqueId{};
};

// Receives the file's bytes in order; false when they could not be written.
using VhdSink = std::function<bool(std::span<const std::uint8_t>)>;

// The disk's size as the file states it: `diskSize` (or the end of the last range when it is
// larger), in whole sectors.
std::uint64_t VhdDiskSize(std::uint64_t diskSize, const DiskRanges& ranges);

// The whole file through `sink`; false as soon as the sink fails, or when the disk is too large
// for the format (more blocks than its table can address).
[[nodiscard]] bool WriteDynamicVhd(std::uint64_t diskSize, const DiskRanges& ranges, const VhdIdentity& id,
                     const VhdSink& sink);

}  // namespace dravik::capture
