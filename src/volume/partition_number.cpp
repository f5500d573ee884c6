#include "volume/partition_number.h"

#include <algorithm>

#include "disk/disk.h"
#include "platform/device_names.h"
#include "bytes/mbr.h"

namespace dravik::volume {

using namespace platform::win;

namespace {

// DRIVE_LAYOUT_INFORMATION: an 8-byte header and 32 bytes per entry. The first request has room
// for the four primary slots and a long chain of logical drives; a layout that does not fit is
// asked for again with twice the room, up to the longest chain a layout is read for (1024
// extended boot records of four entries each).
constexpr std::uint32_t kLayoutHeaderBytes = 8;
constexpr std::uint32_t kLayoutEntryBytes = 32;
constexpr std::uint32_t kFirstLayoutBytes = kLayoutHeaderBytes + kLayoutEntryBytes * 128;
constexpr std::uint32_t kLastLayoutBytes = kLayoutHeaderBytes + kLayoutEntryBytes * (4 + 4 * 1024);

std::optional<platform::DriveLayout> Layout(platform::Device& device) {
  for (std::uint32_t bytes = kFirstLayoutBytes;; bytes = std::min(2 * bytes, kLastLayoutBytes)) {
    if (auto layout = device.driveLayout(bytes)) return layout;
    if (bytes == kLastLayoutBytes) return std::nullopt;
  }
}

// Windows numbers the partitions of the four slots first, in slot order, passing over the empty
// slots and the containers; so a primary's number needs no more than sector 0.
bool Numbered(const mbr::TableEntry& e) {
  return e.type != 0 && e.sectorCount != 0 && !mbr::IsWindowsContainerType(e.type);
}

std::optional<int> NumberFromSlots(std::span<const std::uint8_t> sector, std::size_t index) {
  int number = 0;
  for (std::size_t i = 0; i <= index; ++i) {
    const auto e = mbr::LoadEntry(sector, i);
    if (!e) return std::nullopt;
    if (Numbered(*e)) ++number;
    if (i == index && !Numbered(*e)) return std::nullopt;
  }
  return number;
}

}  // namespace

std::optional<int> PartitionNumberOfEntry(Library& lib, int disk, int index) {
  if (index < 0 || index >= static_cast<int>(mbr::kEntryCount)) return std::nullopt;
  mbr::Sector sector{};
  if (disk::ReadMBR(lib, disk, sector) != 0) return std::nullopt;
  const auto entry = mbr::LoadEntry(sector, static_cast<std::size_t>(index));
  if (!entry || entry->type == 0 || entry->firstSector == 0) return std::nullopt;

  auto device = lib.os().devices.openW(PhysicalDrivePathW(disk), kGenericRead | kGenericWrite,
                                       kFileShareRead | kFileShareWrite, 0);
  const auto layout = device ? Layout(*device) : std::nullopt;
  if (!layout) return NumberFromSlots(sector, static_cast<std::size_t>(index));
  const std::uint64_t start = static_cast<std::uint64_t>(entry->firstSector) * mbr::kSectorBytes;
  for (const auto& e : layout->entries) {
    if (e.startingOffset == start && e.partitionNumber != 0 && e.partitionNumber <= 0x7FFFFFFFu)
      return static_cast<int>(e.partitionNumber);
  }
  return std::nullopt;
}

}  // namespace dravik::volume
