// The boot partition switch: the boot code of disk 0 becomes the loader for one table entry.
#include <algorithm>

#include "disk/boot_loader.h"
#include "disk/disk.h"

namespace dravik::disk {

namespace {

// Whether the loader for `partition` would jump into a boot sector. It would not for an empty
// entry, an extended container (its first sector is an extended boot record) or any entry of a
// GPT disk, whose protective MBR describes no real partition; the machine would hang at every
// start.
bool IsBootableEntry(std::span<const std::uint8_t> sector, std::uint32_t partition) {
  for (std::size_t i = 0; i < mbr::kEntryCount; ++i) {
    const auto e = mbr::LoadEntry(sector, i);
    if (!e || e->type == mbr::kTypeGptProtective) return false;
  }
  const auto chosen = mbr::LoadEntry(sector, partition - 1);
  if (!chosen) return false;
  return chosen->type != 0 && chosen->firstSector != 0 && !mbr::IsExtendedType(chosen->type);
}

}  // namespace

int SetBootPartition(Library& lib, std::uint32_t Partition) {
  lib.TraceW(u"[Dravik] SetBootPartition() Partition=%d Begin", {Partition});
  const auto image = BootLoaderImage(Partition);
  if (!image) {
    lib.TraceW(u"[Dravik] SetBootPartition() Partition=%d Refused", {Partition});
    return 0;
  }
  mbr::Sector sector{};
  if (ReadMBR(lib, 0, sector) != 0) {
    lib.TraceW(u"[Dravik] SetBootPartition() Read MBR failed");
    return 0;
  }
  if (!IsBootableEntry(sector, Partition)) {
    lib.TraceW(u"[Dravik] SetBootPartition() Partition=%d Refused", {Partition});
    return 0;
  }
  // Disk signature, partition table and boot signature stay as read.
  std::copy(image->begin(), image->end(), sector.begin() + mbr::kBootCode);
  if (WriteMBR(lib, 0, sector) != 0) {
    lib.TraceW(u"[Dravik] SetBootPartition() Write MBR failed");
    return 0;
  }
  lib.TraceW(u"[Dravik] SetBootPartition() Partition=%d End", {Partition});
  return 1;
}

}  // namespace dravik::disk
