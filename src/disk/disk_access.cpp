// Sector 0 and the size of a physical disk.
#include "disk/disk.h"
#include "platform/device_names.h"

namespace dravik::disk {

using namespace platform::win;

namespace {
constexpr std::uint32_t kShareReadWrite = kFileShareRead | kFileShareWrite;
}  // namespace

Status ReadSectorZero(Library& lib, int disk, std::span<std::uint8_t, mbr::kSectorBytes> out) {
  auto device = lib.os().devices.openA(PhysicalDrivePathA(disk), kGenericRead, kShareReadWrite,
                                       kFileAttributeSystem);
  if (!device) return Fail(Errc::kReadFailed, "disk", PhysicalDrivePathA(disk) + " does not open");
  // Only the count decides: a call that reports success with fewer bytes is still a failure.
  const platform::IoResult r = device->read(out);
  if (r.count == mbr::kSectorBytes) return Ok();
  return Fail(Errc::kReadFailed, "sector 0",
              r.ok ? "sector 0 gives " + std::to_string(r.count) + " of its 512 bytes"
                   : std::string("the read of sector 0 fails"));
}

int ReadMBR(Library& lib, int disk, std::span<std::uint8_t, mbr::kSectorBytes> out) {
  return ReadSectorZero(lib, disk, out) ? 0 : -1;
}

int ReadSector(Library& lib, int disk, std::uint64_t lba, std::span<std::uint8_t, mbr::kSectorBytes> out) {
  auto device = lib.os().devices.openA(PhysicalDrivePathA(disk), kGenericRead, kShareReadWrite,
                                       kFileAttributeSystem);
  if (!device) return -1;
  // The 64-bit positioning function is looked up once per process, as the raw reader does.
  if (!lib.positioning.lookedUp) {
    lib.positioning.found = lib.os().devices.lookUpPositioning();
    lib.positioning.lookedUp = true;
  }
  if (lba > UINT64_MAX / mbr::kSectorBytes) return -1;
  if (!lib.positioning.found || !device->seek(lba * mbr::kSectorBytes)) return -1;
  const platform::IoResult r = device->read(out);
  return r.ok && r.count == mbr::kSectorBytes ? 0 : -1;
}

int WriteMBR(Library& lib, int disk, std::span<const std::uint8_t, mbr::kSectorBytes> in) {
  auto device = lib.os().devices.openA(PhysicalDrivePathA(disk), kGenericWrite, kShareReadWrite,
                                       kFileAttributeSystem);
  if (!device) return -1;
  const platform::IoResult r = device->write(in);
  static_cast<void>(device->flush());  // the write's count is the answer
  return r.count == mbr::kSectorBytes ? 0 : -1;
}

bool RefuseGptDisk(Library& lib, int disk, std::u16string_view operation) {
  mbr::Sector sector{};
  if (ReadMBR(lib, disk, sector) != 0 || !mbr::HasGptEntry(sector)) return false;
  lib.TraceW(u"[Dravik] %s() Disc=%d GPT disk Refused", {operation, disk});
  return true;
}

Result<std::uint64_t> DiskBytes(Library& lib, int disk) {
  auto device = lib.os().devices.openW(PhysicalDrivePathW(disk), kGenericRead | kGenericWrite,
                                       kShareReadWrite, 0);
  if (!device)
    return Fail(Errc::kReadFailed, "disk", PhysicalDrivePathA(disk) + " does not open for reading and writing");
  const auto bytes = device->diskSize();
  if (!bytes) return Fail(Errc::kReadFailed, "geometry", "the geometry request (IOCTL_DISK_GET_DRIVE_GEOMETRY_EX) fails");
  return *bytes;
}

int GetDiskSize(Library& lib, int disk) {
  lib.TraceW(u"[Dravik] GetDiskSize() Start nDisc=%d", {disk});
  std::uint32_t megabytes = 0;
  if (const auto bytes = DiskBytes(lib, disk)) megabytes = static_cast<std::uint32_t>(*bytes >> 20);
  const int result = static_cast<int>(megabytes);
  lib.TraceW(u"[Dravik] GetDiskSize() End Disk Size=%d", {result});
  return result;
}

}  // namespace dravik::disk
