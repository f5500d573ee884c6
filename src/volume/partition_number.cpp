#include "volume/partition_number.h"

#include "disk/disk.h"
#include "disk/disk_paths.h"
#include "bytes/mbr.h"

namespace dravik::volume {

using namespace platform::win;

namespace {
// DRIVE_LAYOUT_INFORMATION: an 8-byte header and 32 bytes per entry. Room for the four primary
// slots and a long chain of logical drives (four entries per extended boot record).
constexpr std::uint32_t kLayoutQueryBytes = 8 + 32 * 128;
}  // namespace

std::optional<int> PartitionNumberOfEntry(Library& lib, int disc, int index) {
  if (index < 0 || index >= static_cast<int>(mbr::kEntryCount)) return std::nullopt;
  mbr::Sector sector{};
  if (disk::ReadMBR(lib, disc, sector) != 0) return std::nullopt;
  const auto entry = mbr::LoadEntry(sector, static_cast<std::size_t>(index));
  if (!entry || entry->type == 0 || entry->firstSector == 0) return std::nullopt;

  auto device = lib.os().devices.openW(disk::PhysicalDrivePathW(disc), kGenericRead | kGenericWrite,
                                       kFileShareRead | kFileShareWrite, 0);
  if (!device) return std::nullopt;
  const auto layout = device->driveLayout(kLayoutQueryBytes);
  if (!layout) return std::nullopt;
  const std::uint64_t start = static_cast<std::uint64_t>(entry->firstSector) * mbr::kSectorBytes;
  for (const auto& e : layout->entries) {
    if (e.startingOffset == start && e.partitionNumber != 0 && e.partitionNumber <= 0x7FFFFFFFu)
      return static_cast<int>(e.partitionNumber);
  }
  return std::nullopt;
}

}  // namespace dravik::volume
