// The drive layout Windows reports for an MBR disk (IOCTL_DISK_GET_DRIVE_LAYOUT), computed from
// the disk's own sectors: the four entries of the MBR, then the four of each extended boot
// record of the extended chain in chain order. Partition numbers 1, 2, ... go to the real
// partitions in that order; empty slots and extended containers keep 0.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "platform/ports.h"

namespace dravik::platform::host {

inline constexpr std::size_t kLayoutSectorBytes = 512;

// Reads the sector at `lba` into `out`; false when it cannot be read.
using SectorReader =
    std::function<bool(std::uint64_t lba, std::span<std::uint8_t, kLayoutSectorBytes> out)>;

// Nothing when sector 0 cannot be read or holds a GPT protective entry (the request is for MBR
// disks). A sector 0 without the boot signature is a disk without partitions. The chain stops
// at a link that leaves the disk, comes back to a record already read, cannot be read or lacks
// the boot signature.
[[nodiscard]] std::optional<DriveLayout> ComputeDriveLayout(const SectorReader& read, std::uint64_t diskBytes);

// The same over a disk image held in memory.
[[nodiscard]] std::optional<DriveLayout> ComputeDriveLayout(std::span<const std::uint8_t> disk);

// DRIVE_LAYOUT_INFORMATION's size: an 8-byte header and 32 bytes per entry.
inline constexpr std::uint64_t DriveLayoutBytes(std::size_t entries) {
  return 8 + 32 * static_cast<std::uint64_t>(entries);
}

}  // namespace dravik::platform::host
