// The boot partition switch: the boot code of disk 0 becomes the loader for one table entry.
#include <algorithm>

#include "disk/boot_loader.h"
#include "disk/disk.h"
#include "platform/device_names.h"

namespace dravik::disk {

using namespace platform::win;

namespace {

// Disk 0's size in sectors, or nothing where the geometry request fails (Wine fails it on a
// disk image): then no entry is refused for lying past the end.
std::optional<std::uint64_t> DiskSectors(Library& lib) {
  auto device = lib.os().devices.openW(PhysicalDrivePathW(0), kGenericRead,
                                       kFileShareRead | kFileShareWrite, 0);
  if (!device) return std::nullopt;
  const auto bytes = device->diskSize();
  if (!bytes) return std::nullopt;
  return *bytes / mbr::kSectorBytes;
}

// Whether the loader for `partition` would jump into a boot sector. It would not for an empty
// entry, an extended container (its first sector is an extended boot record), an entry starting
// at or past the disk's end (the read fails and the loader loops), any entry of a GPT disk,
// whose protective MBR describes no real partition, or an entry whose first sector cannot be
// read or does not end with 0x55 0xAA (never formatted, or not for BIOS): the machine would
// hang at every start, or run into the loader's own copy, which writes it back over sector 0
// without the table's signature.
bool IsBootableEntry(Library& lib, std::span<const std::uint8_t> sector, std::uint32_t partition) {
  if (mbr::HasGptEntry(sector)) return false;
  const auto chosen = mbr::LoadEntry(sector, partition - 1);
  if (!chosen) return false;
  if (chosen->type == 0 || chosen->firstSector == 0 || mbr::IsExtendedType(chosen->type)) return false;
  const auto sectors = DiskSectors(lib);
  if (sectors && chosen->firstSector >= *sectors) return false;
  mbr::Sector first{};
  return ReadSector(lib, 0, chosen->firstSector, first) == 0 && mbr::HasBootSignature(first);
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
  if (!IsBootableEntry(lib, sector, Partition)) {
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
