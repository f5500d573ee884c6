// The active and the XPE partition, from the layout Windows reports for the disk.
#include "disk/disk.h"
#include "platform/device_names.h"

namespace dravik::disk {

using namespace platform::win;

namespace {
// IOCTL_DISK_GET_DRIVE_LAYOUT's output buffer: the header and at most 15 entries.
constexpr std::uint32_t kLayoutBufferBytes = 512;

// Nothing for a GPT disk as well: whatever layout it gave, the callers would take its numbers
// for partitions of the MBR's slots.
std::optional<platform::DriveLayout> ReadLayout(Library& lib, int disk, std::u16string_view operation) {
  if (RefuseGptDisk(lib, disk, operation)) return std::nullopt;
  auto device = lib.os().devices.openW(PhysicalDrivePathW(disk), kGenericRead | kGenericWrite,
                                       kFileShareRead | kFileShareWrite, 0);
  if (!device) return std::nullopt;
  return device->driveLayout(kLayoutBufferBytes);
}
}  // namespace

int GetActivePartition(Library& lib, int disk) {
  lib.TraceW(u"[Dravik] GetActivePartition() Start nDisc=%d", {disk});
  std::uint32_t number = 0;
  if (const auto layout = ReadLayout(lib, disk, u"GetActivePartition")) {
    for (const auto& e : layout->entries) {
      if (e.bootIndicator) {
        number = e.partitionNumber;
        break;
      }
    }
  }
  const int result = static_cast<int>(number);
  lib.TraceW(u"[Dravik] GetActivePartition() End nPartition=%d", {result});
  return result;
}

int GetXPE_Partition(Library& lib, int disk) {
  lib.TraceW(u"[Dravik] GetXPE_Partition() Start Disc=%d", {disk});
  std::uint32_t highest = 0;
  if (const auto layout = ReadLayout(lib, disk, u"GetXPE_Partition")) {
    for (const auto& e : layout->entries) {
      lib.TraceW(u"[Dravik] GetXPE_Partition() PartNum=%d, LastOne=%d",
                 {static_cast<int>(e.partitionNumber), static_cast<int>(highest)});
      if (e.partitionNumber > highest) highest = e.partitionNumber;
    }
  }
  const int result = static_cast<int>(highest);
  lib.TraceW(u"[Dravik] GetXPE_Partition() End nPartition=%d", {result});
  return result;
}

}  // namespace dravik::disk
