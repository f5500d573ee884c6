#include "ntfs/ntfs.h"

#include <algorithm>
#include <array>
#include <new>

#include "ntfs/directory.h"
#include "ntfs/reader.h"

namespace dravik::ntfs {

namespace {

constexpr std::uint64_t kRootDirectoryRecord = 5;

bool ReadSteps(NtfsReaderState& state, std::string_view name) {
  std::array<std::uint8_t, kBootSectorBytes> bootSector{};
  std::array<std::uint8_t, kRecordBytes> record{};
  if (OpenPartition(state) != 0) return false;
  if (ReadBootSector(state, bootSector) != 0) return false;
  const auto root = ReadMftRecord(state, kRootDirectoryRecord, record);
  if (!root) return false;
  const std::uint64_t found = FindInRootDirectory(state, *root, name);
  if (found == 0) return false;
  // Record 0 is read from the disk again: the record buffer now holds the root directory.
  const auto file = ReadMftRecord(state, found, record);
  // A directory has no data; a file whose data lies in an extension record has none here.
  return file && file->data && LoadAttribute(state, *file->data, state.data);
}

}  // namespace

std::optional<std::vector<std::uint8_t>> ReadNtfsFile(platform::Devices& devices,
                                                      PositioningLookup& positioning, int disk,
                                                      int index, std::string_view name,
                                                      std::uint64_t maxStreamBytes) {
  NtfsReaderState state(devices, positioning);
  state.maxStreamBytes = std::min<std::uint64_t>(maxStreamBytes, kMaxStreamBytes);
  state.diskNumber = disk;
  state.partitionIndex = index;
  const bool ok = ReadSteps(state, name);
  ClosePartition(state);
  std::optional<std::vector<std::uint8_t>> result;
  if (ok) {
    const auto& data = *state.data.buffer;
    const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(state.data.size, data.size()));
    try {
      result.emplace(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(size));
    } catch (const std::bad_alloc&) {
      result.reset();
    }
  }
  FreeAttributeBuffers(state);
  return result;
}

std::optional<std::vector<std::uint8_t>> ReadNtfsFile(Library& library, int disk, int index,
                                                      std::string_view name) {
  return ReadNtfsFile(library.os().devices, library.positioning, disk, index, name);
}

}  // namespace dravik::ntfs
