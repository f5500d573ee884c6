// The lower half of the raw NTFS reader: the partition on the raw disk, its boot sector, and
// MFT records with their attributes. Nothing here is exported and nothing is traced.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/library.h"
#include "platform/ports.h"

namespace dravik::ntfs {

enum class LoadMode { Whole, Window };

// One attribute value. An empty slot has no buffer and size 0; a non-resident value's buffer
// holds whole clusters and may be longer than its size.
struct AttributeSlot {
  std::optional<std::vector<std::uint8_t>> buffer;
  std::uint64_t size = 0;

  bool filled() const { return buffer.has_value(); }
  void clear() {
    buffer.reset();
    size = 0;
  }
};

// The largest whole-cluster buffer a stream may need: the result's size is a 32-bit quantity.
inline constexpr std::uint64_t kMaxStreamBytes = 0xFFFFFFFFu;

// The working state of one read. It lives for one ReadNtfsFile call, so nothing of one read
// can reach the next; only the positioning lookup, held by the library object, outlives it.
struct NtfsReaderState {
  NtfsReaderState(platform::Devices& devicesPort, PositioningLookup& lookup)
      : devices(devicesPort), positioning(lookup) {}

  platform::Devices& devices;
  PositioningLookup& positioning;
  // Streams whose whole-cluster buffer would be larger are refused (the fuzz target lowers it).
  std::uint64_t maxStreamBytes = kMaxStreamBytes;

  std::int32_t diskNumber = 0;
  std::int32_t partitionIndex = 0;
  std::unique_ptr<platform::Device> disk;
  std::uint32_t partitionStart = 0;  // sectors
  std::uint16_t clusterSize = 0;     // bytes
  std::uint64_t mftStartCluster = 0;
  LoadMode loadMode = LoadMode::Whole;
  std::uint64_t windowOffset = 0;

  AttributeSlot data;             // $DATA (0x80), the unnamed stream only
  AttributeSlot indexRoot;        // $INDEX_ROOT (0x90)
  AttributeSlot indexAllocation;  // $INDEX_ALLOCATION (0xA0)
  AttributeSlot bitmap;           // $BITMAP (0xB0)
};

inline constexpr std::size_t kBootSectorBytes = 512;
inline constexpr std::size_t kRecordBytes = 1024;
using BootSector = std::span<std::uint8_t, kBootSectorBytes>;
using RecordBuffer = std::span<std::uint8_t, kRecordBytes>;

// Opens \\.\PhysicalDriveN, reads its MBR and takes the entry's starting sector: 0, or -1 when
// the index is outside 0 to 3, the disk does not open, the MBR is short or the entry is empty.
int OpenPartition(NtfsReaderState& state);

// Reads out.size() bytes at `offset` from the partition's first byte: the count read, or -1.
std::int64_t ReadPartitionBytes(NtfsReaderState& state, std::span<std::uint8_t> out,
                                std::uint64_t offset);

// 0 with the cluster size and MFT start set; -1 on a failed or short read, or a cluster size of
// 0 or one that does not fit 16 bits.
int ReadBootSector(NtfsReaderState& state, BootSector sector);

// Repairs a FILE record or INDX block in place: 0, or -1 when a sector's last two bytes do not
// hold the update sequence number or the array does not fit the structure.
int ApplyUpdateSequence(std::span<std::uint8_t> structure);

// Loads one attribute (its bytes, as long as its length says) into `slot`: false, with the slot
// empty, when the attribute is malformed or not readable as plain data.
bool LoadAttribute(NtfsReaderState& state, std::span<const std::uint8_t> attribute,
                   AttributeSlot& slot);

// 0 with the slots filled from the record, or -1 (slots empty) when the signature, the update
// sequence or any attribute's layout is wrong.
int ParseFileRecord(NtfsReaderState& state, RecordBuffer record, LoadMode mode,
                    std::uint64_t windowOffset);

// Record N through a window on the $MFT's own data runs: 0 with the slots holding record N's
// attributes, negative on failure.
int ReadMftRecord(NtfsReaderState& state, std::uint64_t recordNumber, RecordBuffer record);

void FreeAttributeBuffers(NtfsReaderState& state);
void ClosePartition(NtfsReaderState& state);

}  // namespace dravik::ntfs
