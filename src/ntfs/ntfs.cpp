#include "ntfs/ntfs.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "ntfs/directory.h"
#include "ntfs/reader.h"

namespace dravik::ntfs {

namespace {

constexpr std::uint64_t kRootDirectoryRecord = 5;

Status ReadSteps(NtfsReaderState& state, std::string_view name) {
  std::array<std::uint8_t, kBootSectorBytes> bootSector{};
  std::array<std::uint8_t, kMaxRecordBytes> record{};
  if (auto opened = OpenPartition(state); !opened) return opened;
  if (auto boot = ReadBootSector(state, bootSector); !boot) return boot;
  std::array<std::uint8_t, kMaxRecordBytes> extension{};
  auto root = ReadMftRecord(state, kRootDirectoryRecord, record);
  if (!root) return std::move(root).takeError();
  if (auto listed = FollowAttributeList(state, kRootDirectoryRecord, *root, extension); !listed)
    return listed;
  // The descent is only a faster way to the scan's answer: what it finds is taken when the
  // file's own record names it in the root; anything else is left to the scan.
  std::array<std::uint8_t, kMaxRecordBytes> fileRecord{};
  std::uint64_t number = 0;
  std::optional<ParsedRecord> file;
  if (const auto quick = DescendRootIndex(state, *root, name, fileRecord)) {
    auto candidate = ReadMftRecord(state, *quick, fileRecord);
    if (candidate && IsNamedInRoot(state, *quick, *candidate, name, extension)) {
      number = *quick;
      file = std::move(*candidate);
    }
  }
  if (!file) {
    auto found = FindInRootDirectory(state, *root, name);
    if (!found) return std::move(found).takeError();
    auto read = ReadMftRecord(state, *found, fileRecord);
    if (!read) return std::move(read).takeError();
    // A damaged entry may point at another file's record: its bytes are no answer.
    if (!IsNamedInRoot(state, *found, *read, name, extension))
      return Fail(Errc::kCorrupt, "root index",
                  "the root's entry for " + std::string(name.substr(0, name.find('\0'))) + " names record " +
                      std::to_string(*found) + ", which has no such name in the root");
    number = *found;
    file = std::move(*read);
  }
  if (auto listed = FollowAttributeList(state, number, *file, extension); !listed) return listed;
  if (!file->data) {
    const std::string shown(name.substr(0, name.find('\0')));
    if (file->directory) return Fail(Errc::kAbsent, "file", shown + " is a directory");
    return Fail(Errc::kCorrupt, "file", "Record " + std::to_string(number) + " has no $DATA attribute");
  }
  return LoadAttribute(state, *file->data, state.data, file->dataExtents);
}

}  // namespace

Result<std::vector<std::uint8_t>> ReadRootFile(platform::Devices& devices,
                                               PositioningLookup& positioning, int disk, int index,
                                               std::string_view name,
                                               std::uint64_t maxStreamBytes) {
  NtfsReaderState state(devices, positioning);
  state.maxStreamBytes = std::min<std::uint64_t>(maxStreamBytes, kMaxStreamBytes);
  state.diskNumber = disk;
  state.partitionIndex = index;
  Status read = ReadSteps(state, name);
  ClosePartition(state);
  if (!read) {
    FreeAttributeBuffers(state);
    return std::move(read).takeError();
  }
  // The slot's buffer is handed over, trimmed to the file's size, never copied: the file is held
  // once, whatever its size (the tail of its last cluster stays allocated with it).
  std::vector<std::uint8_t> data = std::move(*state.data.buffer);
  data.resize(static_cast<std::size_t>(std::min<std::uint64_t>(state.data.size, data.size())));
  FreeAttributeBuffers(state);
  return data;
}

Result<std::vector<std::uint8_t>> ReadRootFile(Library& library, int disk, int index,
                                               std::string_view name) {
  return ReadRootFile(library.os().devices, library.positioning, disk, index, name);
}

std::optional<std::vector<std::uint8_t>> ReadNtfsFile(platform::Devices& devices,
                                                      PositioningLookup& positioning, int disk,
                                                      int index, std::string_view name,
                                                      std::uint64_t maxStreamBytes) {
  auto file = ReadRootFile(devices, positioning, disk, index, name, maxStreamBytes);
  if (!file) return std::nullopt;
  return std::move(*file);
}

std::optional<std::vector<std::uint8_t>> ReadNtfsFile(Library& library, int disk, int index,
                                                      std::string_view name) {
  return ReadNtfsFile(library.os().devices, library.positioning, disk, index, name);
}

}  // namespace dravik::ntfs
