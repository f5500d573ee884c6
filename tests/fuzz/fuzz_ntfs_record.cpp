// The raw NTFS reader's record and index layer over any bytes: the update sequence repair of a
// FILE record or INDX block, a FILE record's attribute list (its non-resident runs read from the
// input as the partition, in both load modes), and an index node search.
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
  ntfs::ApplyUpdateSequence(structure);

  if (const auto found = ntfs::SearchIndexNode(data, "znkxd.ini"))
    Check(*found < (std::uint64_t{1} << 48), "record numbers are 48 bits");

  fake::FakeLibrary f(false);
  f.machine.disk(u"\\\\.\\PhysicalDrive0").bytes.assign(data.begin(), data.end());
  ntfs::NtfsReaderState state(f.lib->os().devices, f.lib->positioning);
  state.maxStreamBytes = 1u << 20;
  state.disk = f.lib->os().devices.openA("\\\\.\\PhysicalDrive0", platform::win::kGenericRead,
                                         platform::win::kFileShareRead, 0);
  state.clusterSize = static_cast<std::uint16_t>(512u << (size % 4));
  for (const auto mode : {ntfs::LoadMode::Whole, ntfs::LoadMode::Window}) {
    std::array<std::uint8_t, ntfs::kRecordBytes> record{};
    std::copy_n(data.begin(), std::min(size, record.size()), record.begin());
    const std::uint64_t window = size > 8 ? bytes[8] * std::uint64_t{ntfs::kRecordBytes} : 0;
    if (ntfs::ParseFileRecord(state, record, mode, window) == 0) {
      for (const auto* slot : {&state.data, &state.indexRoot, &state.indexAllocation, &state.bitmap}) {
        if (!slot->filled()) continue;
        Check(slot->buffer->size() <= state.maxStreamBytes, "buffer within the bound");
        if (mode == ntfs::LoadMode::Window && slot == &state.data)
          Check(slot->buffer->size() <= ntfs::kRecordBytes, "a window is one record");
      }
      ntfs::FindInRootDirectory(state, "znkxd.ini");
    } else {
      Check(!state.data.filled() && !state.indexRoot.filled(), "a failed record fills no slot");
    }
  }
  ntfs::FreeAttributeBuffers(state);
  ntfs::ClosePartition(state);
  fuzz::CheckAllClosed(f.machine);
  return 0;
}
