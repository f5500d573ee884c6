#include "mbr_builder.h"

namespace dravik::testing {

namespace {

void Sign(std::span<std::uint8_t> sector) {
  bytes::StoreU16(sector, mbr::kBootSignature, mbr::kBootSignatureValue);
}

}  // namespace

void PutPartitionEntry(std::span<std::uint8_t> disk, std::size_t sector, std::size_t slot,
                       const mbr::TableEntry& entry) {
  const auto s = disk.subspan(sector * mbr::kSectorBytes, mbr::kSectorBytes);
  const std::size_t at = mbr::kPartitionTable + slot * mbr::kEntryBytes;
  s[at + mbr::entry::kBootIndicator] = entry.bootIndicator;
  s[at + mbr::entry::kType] = entry.type;
  bytes::StoreU32(s, at + mbr::entry::kFirstSector, entry.firstSector);
  bytes::StoreU32(s, at + mbr::entry::kSectorCount, entry.sectorCount);
  Sign(s);
}

std::vector<std::uint8_t> MbrDisk(std::size_t diskBytes, std::span<const mbr::TableEntry> entries) {
  std::vector<std::uint8_t> disk(diskBytes);
  Sign(std::span(disk).first(mbr::kSectorBytes));
  for (std::size_t i = 0; i < entries.size(); ++i) PutPartitionEntry(disk, 0, i, entries[i]);
  return disk;
}

}  // namespace dravik::testing
