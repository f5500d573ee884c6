// The raw NTFS reader's record and index layer over any bytes: the update sequence repair of a
// FILE record or INDX block, a FILE record's attributes loaded as its parse says (non-resident
// runs read from the input as the partition, in both load modes), the root directory search
// over them, and an index node search.
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "ntfs/directory.h"
#include "ntfs/reader.h"

using namespace dravik;
using fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::span<const std::uint8_t> data(bytes, size);

  std::vector<std::uint8_t> structure(data.begin(), data.end());
  if (ntfs::ApplyUpdateSequence(structure) == 0)
    Check(structure.size() == size, "the repair works in place");

  if (const auto found = ntfs::SearchIndexNode(data, "znkxd.ini"))
    Check(*found < (std::uint64_t{1} << 48), "record numbers are 48 bits");

  testing::FakeLibrary f(false);
  f.machine.disk(u"\\\\.\\PhysicalDrive0").bytes.assign(data.begin(), data.end());
  ntfs::NtfsReaderState state(f.lib->os().devices, f.lib->positioning);
  state.disk = f.lib->os().devices.openA("\\\\.\\PhysicalDrive0", platform::win::kGenericRead,
                                         platform::win::kFileShareRead, 0);
  state.partitionBytes = size;  // the input is the partition
  state.clusterSize = static_cast<std::uint16_t>(512u << (size % 4));
  // A sparse stream may be larger than its partition: the cap, not the input, bounds it.
  state.maxStreamBytes = std::uint64_t{1} << 24;
  for (const auto mode : {ntfs::LoadMode::Whole, ntfs::LoadMode::Window}) {
    std::array<std::uint8_t, ntfs::kRecordBytes> record{};
    std::copy_n(data.begin(), std::min(size, record.size()), record.begin());
    const std::uint64_t window = size > 8 ? bytes[8] * std::uint64_t{ntfs::kRecordBytes} : 0;
    const auto parsed = ntfs::ParseFileRecord(record, mode, window);
    if (!parsed) continue;
    for (const auto* found : {&parsed->data, &parsed->indexRoot, &parsed->indexAllocation, &parsed->bitmap}) {
      if (!*found) continue;
      ntfs::AttributeSlot slot;
      if (!ntfs::LoadAttribute(state, **found, slot)) {
        Check(!slot.filled(), "a failed load leaves the slot empty");
        continue;
      }
      const bool window = mode == ntfs::LoadMode::Window && found == &parsed->data;
      if (window) Check(slot.buffer->size() <= ntfs::kRecordBytes, "a window is one record");
      // A resident value lies in its record; a non-resident one is held to the reader's cap.
      else Check(slot.buffer->size() <= std::max<std::uint64_t>(state.maxStreamBytes, ntfs::kRecordBytes),
                 "a value no larger than the reader takes");
    }
    if (const auto found = ntfs::FindInRootDirectory(state, *parsed, "znkxd.ini"))
      Check(*found < (std::uint64_t{1} << 48), "record numbers are 48 bits");
    std::array<std::uint8_t, ntfs::kMaxRecordBytes> scratch{};
    if (const auto found = ntfs::DescendRootIndex(state, *parsed, "znkxd.ini", scratch))
      Check(*found < (std::uint64_t{1} << 48), "record numbers are 48 bits");
    ntfs::FreeAttributeBuffers(state);
  }
  ntfs::ClosePartition(state);
  fuzz::CheckAllClosed(f.machine);
  return 0;
}
