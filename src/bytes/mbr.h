// The master boot record, named once for the disk subsystem, the raw NTFS reader's partition
// lookup, the host drive layout and the inspect command. Fields are read through the
// bounds-checked loaders: a span that is too short reads as nothing, never past its end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "bytes/le.h"

namespace dravik::mbr {

inline constexpr std::size_t kSectorBytes = 512;
using Sector = std::array<std::uint8_t, kSectorBytes>;

// Sector 0 of a disk.
inline constexpr std::size_t kBootCode = 0x000;           // 440 bytes of boot code
inline constexpr std::size_t kBootCodeBytes = 440;
inline constexpr std::size_t kDiskSignature = 0x1B8;      // 4 bytes
inline constexpr std::size_t kPartitionTable = 0x1BE;     // four entries of 16 bytes
inline constexpr std::size_t kEntryBytes = 16;
inline constexpr std::size_t kEntryCount = 4;
inline constexpr std::size_t kBootSignature = 0x1FE;      // 0x55 0xAA
inline constexpr std::uint16_t kBootSignatureValue = 0xAA55;

// One partition table entry, relative to the entry's first byte.
namespace entry {
inline constexpr std::size_t kBootIndicator = 0;  // 0x80 active
inline constexpr std::size_t kType = 4;
inline constexpr std::size_t kFirstSector = 8;    // LBA, 4 bytes
inline constexpr std::size_t kSectorCount = 12;   // 4 bytes
}  // namespace entry

inline constexpr std::uint8_t kActive = 0x80;
inline constexpr std::uint8_t kTypeGptProtective = 0xEE;

// The fields of one table entry; nothing when the span does not hold the whole entry.
struct TableEntry {
  std::uint8_t bootIndicator = 0;
  std::uint8_t type = 0;
  std::uint32_t firstSector = 0;
  std::uint32_t sectorCount = 0;
};

[[nodiscard]] inline std::optional<TableEntry> LoadEntry(std::span<const std::uint8_t> sector, std::size_t index) {
  if (index >= kEntryCount) return std::nullopt;
  const std::size_t at = kPartitionTable + index * kEntryBytes;
  const auto boot = bytes::LoadU8(sector, at + entry::kBootIndicator);
  const auto type = bytes::LoadU8(sector, at + entry::kType);
  const auto first = bytes::LoadU32(sector, at + entry::kFirstSector);
  const auto count = bytes::LoadU32(sector, at + entry::kSectorCount);
  if (!boot || !type || !first || !count) return std::nullopt;
  return TableEntry{*boot, *type, *first, *count};
}

[[nodiscard]] inline bool HasBootSignature(std::span<const std::uint8_t> sector) {
  return bytes::LoadU16(sector, kBootSignature) == kBootSignatureValue;
}

// A GPT disk: an entry of type 0xEE in any slot, alone (a protective MBR) or beside entries that
// mirror some GPT partitions (a hybrid MBR). Windows and Diskpart number such a disk's
// partitions by its GPT entries, so no MBR slot names a partition number or a bootable table.
[[nodiscard]] inline bool HasGptEntry(std::span<const std::uint8_t> sector) {
  for (std::size_t i = 0; i < kEntryCount; ++i) {
    const auto e = LoadEntry(sector, i);
    if (e && e->type == kTypeGptProtective) return true;
  }
  return false;
}

// Container types of an extended partition (CHS, LBA, and Linux's own).
[[nodiscard]] inline bool IsExtendedType(std::uint8_t type) { return type == 0x05 || type == 0x0F || type == 0x85; }

// Windows' own container test: only these two hold logical drives for it. A 0x85 entry (Linux's
// extended type) is numbered as an ordinary partition and its chain is not followed.
[[nodiscard]] inline bool IsWindowsContainerType(std::uint8_t type) { return type == 0x05 || type == 0x0F; }

}  // namespace dravik::mbr
