// The lower half of the raw NTFS reader: the partition on the raw disk, its boot sector, and
// MFT records with their attributes. Nothing here is exported and nothing is traced.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/library.h"
#include "base/result.h"
#include "platform/ports.h"

namespace dravik::ntfs {

enum class LoadMode { Whole, Window };

// How an attribute a record holds is to be loaded: whole, or the 1024 bytes of its value at
// `windowOffset` (a $DATA attribute in window mode; every other attribute is loaded whole).
struct AttributeLoad {
  LoadMode mode = LoadMode::Whole;
  std::uint64_t windowOffset = 0;
};

// One attribute a record's parse found for a slot: its bytes inside the record buffer (valid
// while the buffer holds that record), and how it is to be loaded.
struct FoundAttribute {
  std::span<const std::uint8_t> bytes;
  AttributeLoad load;
};

using Extents = std::vector<std::span<const std::uint8_t>>;

// What the parse of one record decoded, slot by slot. Nothing is read from the disk until a
// caller loads what it needs.
struct ParsedRecord {
  std::optional<FoundAttribute> data;             // $DATA (0x80), the unnamed stream only
  std::optional<FoundAttribute> indexRoot;        // $INDEX_ROOT (0x90)
  std::optional<FoundAttribute> indexAllocation;  // $INDEX_ALLOCATION (0xA0)
  std::optional<FoundAttribute> bitmap;           // $BITMAP (0xB0)
  // A stream split across records: its later extents (lowest VCN above 0), in VCN order.
  Extents dataExtents;
  Extents allocationExtents;
  std::optional<FoundAttribute> attributeList;  // $ATTRIBUTE_LIST (0x20)
  std::vector<std::span<const std::uint8_t>> fileNames;  // every $FILE_NAME (0x30) of the record
  bool directory = false;                       // the header's directory flag
  // Copies of the attributes found in extension records, which the slots above point into.
  std::vector<std::vector<std::uint8_t>> fromExtensions;
};

// One value. An empty slot has no buffer and size 0; a non-resident value's buffer holds whole
// clusters and may be longer than its size.
struct AttributeSlot {
  std::optional<std::vector<std::uint8_t>> buffer;
  std::uint64_t size = 0;

  bool filled() const { return buffer.has_value(); }
  void clear() {
    buffer.reset();
    size = 0;
  }
};

// One run of a run list: `length` clusters of the stream from cluster `vcn` on, at `lcn`.
struct Run {
  std::uint64_t vcn = 0;
  std::uint64_t length = 0;
  std::uint64_t lcn = 0;
  bool sparse = false;  // no offset field: the run reads as zeros
};

// A non-resident stream whose runs are known to cover all its clusters on the partition, so
// that any range of it can be read on demand.
struct Stream {
  std::vector<Run> runs;
  std::uint64_t dataSize = 0;
  std::uint64_t initializedSize = 0;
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
  // Streams whose whole-cluster buffer would be larger are refused.
  std::uint64_t maxStreamBytes = kMaxStreamBytes;

  std::int32_t diskNumber = 0;
  std::int32_t partitionIndex = 0;
  std::unique_ptr<platform::Device> disk;
  std::uint32_t partitionStart = 0;  // sectors
  std::uint8_t partitionType = 0;    // the entry's type byte, for messages
  // What the entry gives the partition, cut to what the disk holds when it tells its size.
  // Nothing is read past it, and no stream is larger.
  std::uint64_t partitionBytes = 0;
  std::uint32_t clusterSize = 0;  // bytes
  std::uint32_t recordBytes = 1024;  // of every FILE record, and of the MFT window
  std::uint64_t mftStartCluster = 0;

  AttributeSlot data;       // the file's data, or the record window of the $MFT
  AttributeSlot indexRoot;  // the root directory's $INDEX_ROOT
  AttributeSlot bitmap;     // the root directory's block bitmap
};

inline constexpr std::size_t kBootSectorBytes = 512;
inline constexpr std::size_t kRecordBytes = 1024;
inline constexpr std::size_t kMaxRecordBytes = 4096;
using BootSector = std::span<std::uint8_t, kBootSectorBytes>;
// A record's bytes: the record size of the volume (ReadMftRecord needs at least that many).
using RecordBuffer = std::span<std::uint8_t>;

// Opens \\.\PhysicalDriveN, reads its MBR and takes the entry's starting sector. An empty entry
// (starting sector 0) is absent; an index outside 0 to 3, a disk that does not open or an MBR
// that does not read whole is not; a GPT disk's protective entry is a form not handled.
[[nodiscard]] Status OpenPartition(NtfsReaderState& state);

// Reads out.size() bytes at `offset` from the partition's first byte: the count read, or -1.
[[nodiscard]] std::int64_t ReadPartitionBytes(NtfsReaderState& state, std::span<std::uint8_t> out,
                                std::uint64_t offset);

// Sets the cluster size, the record size and the MFT start. A sector that does not say "NTFS"
// is absent (no NTFS volume there); a failed or short read, or a geometry mkntfs does not make
// (sectors of 256 to 4096 bytes, clusters up to 2 MiB, records of 1024 to 4096 bytes), is not.
[[nodiscard]] Status ReadBootSector(NtfsReaderState& state, BootSector sector);

// Repairs a FILE record or INDX block in place: 0, or -1 when a sector's last two bytes do not
// hold the update sequence number or the array does not fit the structure.
[[nodiscard]] int ApplyUpdateSequence(std::span<std::uint8_t> structure);

// Loads one attribute as `found.load` says into `slot`; on failure, with the slot empty, the
// reason: the attribute is malformed or cannot be read as plain data (compressed or encrypted
// clusters, runs that do not cover its size or lie off the partition, a read that fails).
[[nodiscard]] Status LoadAttribute(NtfsReaderState& state, const FoundAttribute& found,
                                   AttributeSlot& slot, const Extents& extents = {});

// The runs of a non-resident attribute, checked before anything is allocated or read: nothing
// when the attribute is resident, compressed or encrypted, does not start at cluster 0 of its
// stream (a later part of a stream split across records), or has runs that end before its last
// cluster, lie off the partition, or describe more than the partition holds.
// A stream split across records is given by its first extent and `extents`, the later ones in
// VCN order: each must start where the one before ended.
[[nodiscard]] Result<Stream> OpenStream(const NtfsReaderState& state,
                                        std::span<const std::uint8_t> attribute,
                                        const Extents& extents = {});

// Fills `out` from `offset` of the stream (both on 512-byte boundaries): sparse runs as zeros.
// Fails when a piece cannot be read whole.
[[nodiscard]] Status ReadStream(NtfsReaderState& state, const Stream& stream, std::uint64_t offset,
                                std::span<std::uint8_t> out);

// Repairs the record in place and finds its attributes: each slot's last attribute of its type,
// to be loaded as `mode` and `windowOffset` say. Fails (kCorrupt, the message a predicate of
// the record: "has no FILE magic ...") when the signature, the update sequence or any
// attribute's length is wrong.
[[nodiscard]] Result<ParsedRecord> ParseFileRecord(RecordBuffer record, LoadMode mode,
                                                   std::uint64_t windowOffset);

// Record N through a window on the $MFT's own data runs, left in `record`: its attributes, or
// why it cannot be had.
[[nodiscard]] Result<ParsedRecord> ReadMftRecord(NtfsReaderState& state, std::uint64_t recordNumber,
                                                 RecordBuffer record);

// Follows the record's $ATTRIBUTE_LIST, if it has one: the slots' attributes and the streams'
// later extents that lie in extension records are read (each record checked as ReadMftRecord
// checks it, and as an extension of record `number`) and put in place, in VCN order. The
// record's buffer is not touched; `scratch` is.
[[nodiscard]] Status FollowAttributeList(NtfsReaderState& state, std::uint64_t number,
                                         ParsedRecord& parsed, RecordBuffer scratch);

// The attributes of `type` that the record's $ATTRIBUTE_LIST puts in extension records, copied
// (each record checked as FollowAttributeList checks it); none when it has no list.
[[nodiscard]] Result<std::vector<std::vector<std::uint8_t>>> ReadListedElsewhere(
    NtfsReaderState& state, std::uint64_t number, const ParsedRecord& parsed, std::uint32_t type,
    RecordBuffer scratch);

void FreeAttributeBuffers(NtfsReaderState& state);
void ClosePartition(NtfsReaderState& state);

}  // namespace dravik::ntfs
