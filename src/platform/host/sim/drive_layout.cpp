#include "platform/host/sim/drive_layout.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <set>

#include "bytes/mbr.h"

namespace dravik::platform::host {

namespace {

// Windows' own container test, not every extended type: a 0x85 entry is a partition to it.
using mbr::IsWindowsContainerType;
using mbr::LoadEntry;
using mbr::TableEntry;

// Far more records than any output buffer can take; a longer chain is not followed.
constexpr std::size_t kMaxExtendedRecords = 1024;

// `base` is the sector the entry's first sector counts from.
PartitionInfo Describe(const TableEntry& e, std::uint64_t base) {
  PartitionInfo info;
  if (e.type == 0) return info;  // an unused slot reads as zeros
  info.startingOffset = (base + e.firstSector) * kLayoutSectorBytes;
  info.length = static_cast<std::uint64_t>(e.sectorCount) * kLayoutSectorBytes;
  info.hiddenSectors = e.firstSector;
  info.partitionType = e.type;
  info.bootIndicator = (e.bootIndicator & mbr::kActive) != 0;
  info.recognized = !IsWindowsContainerType(e.type) && e.sectorCount != 0;
  return info;
}

}  // namespace

namespace {

using Sector = std::array<std::uint8_t, kLayoutSectorBytes>;

// The master boot record's four entries into `layout`; false on one that does not load. Where the
// first extended partition starts, if there is one.
bool AddPrimaryEntries(const Sector& sector, DriveLayout& layout,
                       std::optional<std::uint64_t>& extendedStart) {
  for (std::size_t i = 0; i < mbr::kEntryCount; ++i) {
    const auto e = LoadEntry(sector, i);
    if (!e) return false;
    layout.entries.push_back(Describe(*e, 0));
    if (IsWindowsContainerType(e->type) && !extendedStart && e->firstSector != 0)
      extendedStart = e->firstSector;
  }
  return true;
}

// Each extended boot record into `layout`: its logical drive counts from the record itself, its
// link to the next record from the start of the extended partition. False on an entry that does
// not load; the chain ends at a record that does not read or has no signature.
bool AddLogicalEntries(const SectorReader& read, std::uint64_t diskSectors,
                       std::uint64_t extendedStart, Sector& sector, DriveLayout& layout) {
  std::set<std::uint64_t> seen;
  std::optional<std::uint64_t> record = extendedStart;
  while (record && *record < diskSectors && seen.size() < kMaxExtendedRecords &&
         seen.insert(*record).second) {
    if (!read(*record, sector) || !mbr::HasBootSignature(sector)) break;
    std::optional<std::uint64_t> next;
    for (std::size_t i = 0; i < mbr::kEntryCount; ++i) {
      const auto e = LoadEntry(sector, i);
      if (!e) return false;
      const bool link = IsWindowsContainerType(e->type);
      layout.entries.push_back(Describe(*e, link ? extendedStart : *record));
      if (link && !next) next = extendedStart + e->firstSector;
    }
    record = next;
  }
  return true;
}

}  // namespace

std::optional<DriveLayout> ComputeDriveLayout(const SectorReader& read, std::uint64_t diskBytes) {
  Sector sector{};
  if (!read(0, sector)) return std::nullopt;

  DriveLayout layout;
  if (!mbr::HasBootSignature(sector)) return layout;
  layout.signature = bytes::LoadU32(sector, mbr::kDiskSignature).value_or(0);

  if (mbr::HasGptEntry(sector)) return std::nullopt;
  std::optional<std::uint64_t> extendedStart;
  if (!AddPrimaryEntries(sector, layout, extendedStart)) return std::nullopt;
  if (extendedStart &&
      !AddLogicalEntries(read, diskBytes / kLayoutSectorBytes, *extendedStart, sector, layout))
    return std::nullopt;

  std::uint32_t number = 0;
  for (auto& e : layout.entries)
    if (e.recognized) e.partitionNumber = ++number;
  return layout;
}

std::optional<DriveLayout> ComputeDriveLayout(std::span<const std::uint8_t> disk) {
  const auto read = [disk](std::uint64_t lba, std::span<std::uint8_t, kLayoutSectorBytes> out) {
    if (lba > disk.size() / kLayoutSectorBytes) return false;
    const std::uint64_t at = lba * kLayoutSectorBytes;
    if (disk.size() - at < kLayoutSectorBytes) return false;
    std::memcpy(out.data(), disk.data() + at, kLayoutSectorBytes);
    return true;
  };
  return ComputeDriveLayout(read, disk.size());
}

}  // namespace dravik::platform::host
