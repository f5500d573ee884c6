// The four loaders that SetBootPartition installs, one per partition table entry.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "bytes/mbr.h"

namespace dravik::disk {

using LoaderImage = std::array<std::uint8_t, mbr::kBootCodeBytes>;

// The offset of the one byte in which the four images differ: the offset of entry N within
// the partition table, (N - 1) * 16.
inline constexpr std::size_t kLoaderEntryOffsetByte = 0x2D;

// The image for table entry N (1 to 4); nothing for any other number.
[[nodiscard]] std::optional<LoaderImage> BootLoaderImage(std::uint32_t partition);

}  // namespace dravik::disk
