// The host build's drive-layout computation over any disk: once over the input as a disk image,
// once over a sparse disk whose size comes from the first eight bytes and whose sectors repeat
// the rest of the input (so extended chains can reach far sectors and loop).
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "platform/host/sim/drive_layout.h"

using namespace dravik;
using namespace dravik::platform::host;
using fuzz::Check;

namespace {

void CheckLayout(const std::optional<platform::DriveLayout>& layout) {
  if (!layout) return;
  Check(layout->entries.size() % 4 == 0, "entries come in fours");
  Check(layout->entries.size() <= 4 + 4 * 1024, "the chain is bounded");
  std::uint32_t number = 0;
  for (const auto& e : layout->entries) {
    if (e.recognized) Check(e.partitionNumber == ++number, "numbers run 1, 2, ...");
    else Check(e.partitionNumber == 0, "empty slots and containers keep 0");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  CheckLayout(ComputeDriveLayout(std::span<const std::uint8_t>(bytes, size)));

  if (size < 8 + kLayoutSectorBytes) return 0;
  std::uint64_t diskBytes = 0;
  std::memcpy(&diskBytes, bytes, 8);
  const std::size_t sectors = (size - 8) / kLayoutSectorBytes;
  const std::uint8_t* first = bytes + 8;
  std::size_t reads = 0;
  const SectorReader read = [&](std::uint64_t lba, std::span<std::uint8_t, kLayoutSectorBytes> out) {
    ++reads;
    if (lba >= diskBytes / kLayoutSectorBytes) {
      Check(lba == 0, "no record past the disk's end is read");  // sector 0 is always asked for
      return false;
    }
    std::memcpy(out.data(), first + (lba % sectors) * kLayoutSectorBytes, kLayoutSectorBytes);
    return true;
  };
  CheckLayout(ComputeDriveLayout(read, diskBytes));
  Check(reads <= 1 + 1024, "the chain is bounded");
  return 0;
}
