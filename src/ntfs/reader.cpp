#include "ntfs/reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "bytes/le.h"
#include "bytes/mbr.h"
#include "platform/device_names.h"
#include "ntfs/layout.h"

namespace dravik::ntfs {

namespace {

namespace L = layout;
using Bytes = std::span<const std::uint8_t>;

constexpr std::uint64_t kU64Max = ~std::uint64_t{0};

// a × b, or nothing when it does not fit 64 bits.
std::optional<std::uint64_t> Mul(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > kU64Max / a) return std::nullopt;
  return a * b;
}

std::optional<std::uint64_t> Add(std::uint64_t a, std::uint64_t b) {
  if (b > kU64Max - a) return std::nullopt;
  return a + b;
}

// Decodes a run list that must end, with its terminator, inside the attribute.
std::optional<std::vector<Run>> DecodeRuns(Bytes attribute, std::uint64_t runListOffset,
                                           std::uint64_t firstVcn = 0) {
  std::vector<Run> runs;
  std::uint64_t pos = runListOffset;
  std::uint64_t vcn = firstVcn;
  std::int64_t lcn = 0;
  for (;;) {
    const auto header = bytes::LoadU8(attribute, pos);
    if (!header) return std::nullopt;  // no terminator before the attribute's end
    if (*header == 0) return runs;
    const unsigned lengthBytes = *header & 0x0Fu;
    const unsigned offsetBytes = *header >> 4;
    if (lengthBytes == 0 || lengthBytes > L::run::kMaxFieldBytes ||
        offsetBytes > L::run::kMaxFieldBytes)
      return std::nullopt;
    const auto length = bytes::LoadUnsigned(attribute, pos + 1, lengthBytes);
    if (!length) return std::nullopt;
    Run r;
    r.vcn = vcn;
    r.length = *length;
    if (offsetBytes == 0) {
      r.sparse = true;
    } else {
      const auto delta = bytes::LoadSigned(attribute, pos + 1 + lengthBytes, offsetBytes);
      if (!delta) return std::nullopt;
      lcn += *delta;  // at most ~1000 runs of 32-bit deltas: no overflow
      if (lcn < 0) return std::nullopt;
      r.lcn = static_cast<std::uint64_t>(lcn);
    }
    runs.push_back(r);
    vcn += r.length;
    pos += 1 + lengthBytes + offsetBytes;
  }
}

// The runs of one attribute must cover exactly its lowest to its last VCN: a run list longer or
// shorter than the header says has been damaged, and reading it would take other clusters.
bool RunsMatchVcns(Bytes attribute, const std::vector<Run>& runs) {
  const auto lowest = bytes::LoadU64(attribute, L::attr::kLowestVcn);
  const auto last = bytes::LoadU64(attribute, L::attr::kLastVcn);
  if (!lowest || !last) return false;
  std::uint64_t clusters = 0;
  for (const Run& r : runs) {
    if (r.length > kU64Max - clusters) return false;
    clusters += r.length;
  }
  // last + 1 - lowest, where a last VCN of -1 before a lowest of 0 is an empty stream; so is a
  // last VCN of 0 with no runs at all, as some writers leave it.
  if (clusters == 0 && *lowest == 0 && *last == 0) return true;
  return *last + 1 >= *lowest && clusters == *last + 1 - *lowest;
}

// Fails when the heap refuses, or when the size is beyond what a vector can hold (on a 32-bit
// build that is 2 GiB, below the 4 GiB stream limit).
Result<std::vector<std::uint8_t>> Allocate(std::uint64_t bytes) {
  const auto refused = [&] {
    return Fail(Errc::kNoMemory, "attribute",
                "no memory for " + std::to_string(bytes) + " bytes");
  };
  if (bytes > std::vector<std::uint8_t>().max_size()) return refused();
  try {
    return std::vector<std::uint8_t>(static_cast<std::size_t>(bytes));
  } catch (const std::bad_alloc&) {
    return refused();
  }
}

Error Corrupt(std::string_view step, std::string message) {
  return Fail(Errc::kCorrupt, step, std::move(message));
}

std::string Hex32(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", value);
  return text;
}

// Reads all of `out` at `partitionByte`: a failed or short read, or one reaching past the
// partition, fails, since what it left in the buffer is not the disk's.
Status ReadPiece(NtfsReaderState& state, std::span<std::uint8_t> out, std::uint64_t partitionByte) {
  if (out.empty()) return Ok();
  const auto end = Add(partitionByte, out.size());
  if (!end || *end > state.partitionBytes)
    return Corrupt("attribute", "a run reaches past the partition's end");
  if (ReadPartitionBytes(state, out, partitionByte) != static_cast<std::int64_t>(out.size()))
    return Fail(Errc::kReadFailed, "attribute",
                "Input/output error reading " + std::to_string(out.size()) +
                    " bytes at partition byte " + std::to_string(partitionByte));
  return Ok();
}

// Fills out[...] with stream bytes [offset, offset + out.size()) from the runs that cover them;
// bytes no run covers are left as they are.
Status ReadRuns(NtfsReaderState& state, const std::vector<Run>& runs, std::uint64_t offset,
                std::span<std::uint8_t> out) {
  const std::uint64_t cs = state.clusterSize;
  const std::uint64_t end = offset + out.size();
  for (const Run& r : runs) {
    const std::uint64_t runStart = r.vcn * cs;  // VCNs stay below 2^42: no overflow
    const std::uint64_t s = std::max(offset, runStart);
    const std::uint64_t e = std::min(end, (r.vcn + r.length) * cs);
    if (s >= e) continue;
    const auto piece = out.subspan(static_cast<std::size_t>(s - offset), static_cast<std::size_t>(e - s));
    if (r.sparse) {
      std::fill(piece.begin(), piece.end(), std::uint8_t{0});
    } else if (auto read = ReadPiece(state, piece, r.lcn * cs + (s - runStart)); !read) {
      return read;
    }
  }
  return Ok();
}

bool Encoded(std::uint16_t flags) {
  return (flags & (L::attr::kFlagCompressedMask | L::attr::kFlagEncrypted)) != 0;
}

// A resident value is stored as it is, whatever its flags say.
Status LoadResident(Bytes attribute, const AttributeLoad& load, bool window, std::uint32_t windowBytes,
                    AttributeSlot& slot) {
  const auto valueLength = bytes::LoadU32(attribute, L::attr::kValueLength);
  const auto valueOffset = bytes::LoadU16(attribute, L::attr::kValueOffset);
  if (!valueLength || !valueOffset || *valueOffset > attribute.size() ||
      attribute.size() - *valueOffset < *valueLength)
    return Corrupt("attribute", "a resident value runs past its attribute");
  std::uint64_t source = *valueOffset;
  std::uint64_t length = *valueLength;
  if (window) {
    const std::uint64_t w = load.windowOffset;
    if (w >= (std::uint64_t{1} << 32) || w > length) {
      length = 0;
    } else {
      source += w;
      length = std::min<std::uint64_t>(length - w, windowBytes);
    }
  }
  auto buffer = Allocate(length);
  if (!buffer) return std::move(buffer).takeError();
  std::copy_n(attribute.begin() + static_cast<std::ptrdiff_t>(source),
              static_cast<std::ptrdiff_t>(length), buffer->begin());
  slot.buffer = std::move(*buffer);
  slot.size = length;
  return Ok();
}

Status LoadNonResidentWhole(NtfsReaderState& state, Bytes attribute, const Extents& extents,
                            AttributeSlot& slot) {
  auto stream = OpenStream(state, attribute, extents);
  if (!stream) return std::move(stream).takeError();
  const std::uint64_t cs = state.clusterSize;
  auto buffer = Allocate((stream->dataSize + cs - 1) / cs * cs);  // OpenStream bounded it
  if (!buffer) return std::move(buffer).takeError();
  if (auto read = ReadStream(state, *stream, 0, *buffer); !read) return read;
  // Clusters allocated past what was ever written (a preallocated file) hold whatever the disk
  // had there before; the file reads as zeros from its initialized size on.
  if (stream->initializedSize < stream->dataSize)
    std::fill(buffer->begin() + static_cast<std::ptrdiff_t>(stream->initializedSize),
              buffer->end(), std::uint8_t{0});
  slot.buffer = std::move(*buffer);
  slot.size = stream->dataSize;
  return Ok();
}

Status LoadNonResidentWindow(NtfsReaderState& state, Bytes attribute, std::uint64_t w,
                             AttributeSlot& slot) {
  const auto runListOffset = bytes::LoadU16(attribute, L::attr::kRunListOffset);
  const auto runs = runListOffset ? DecodeRuns(attribute, *runListOffset) : std::nullopt;
  if (!runs) return Corrupt("attribute", "the $MFT's run list does not decode");
  if (!RunsMatchVcns(attribute, *runs)) return Corrupt("attribute", "runs do not match the attribute's VCNs");
  // Cleared first: bytes no run covers read as zeros, not as what the allocator left there.
  auto buffer = Allocate(state.recordBytes);
  if (!buffer) return std::move(buffer).takeError();
  if (w > kU64Max - state.recordBytes) return Corrupt("attribute", "a record beyond the $MFT");
  if (auto read = ReadRuns(state, *runs, w, *buffer); !read) return read;
  slot.buffer = std::move(*buffer);
  slot.size = state.recordBytes;
  return Ok();
}

std::optional<FoundAttribute>* SlotFor(ParsedRecord& parsed, std::uint32_t type) {
  switch (type) {
    case L::attr::kTypeData: return &parsed.data;
    case L::attr::kTypeIndexRoot: return &parsed.indexRoot;
    case L::attr::kTypeIndexAllocation: return &parsed.indexAllocation;
    case L::attr::kTypeBitmap: return &parsed.bitmap;
    default: return nullptr;
  }
}

Extents* ExtentsFor(ParsedRecord& parsed, std::uint32_t type) {
  if (type == L::attr::kTypeData) return &parsed.dataExtents;
  if (type == L::attr::kTypeIndexAllocation) return &parsed.allocationExtents;
  return nullptr;
}

std::uint64_t LowestVcn(Bytes attribute) {
  if (bytes::LoadU8(attribute, L::attr::kNonResident).value_or(0) == 0) return 0;
  return bytes::LoadU64(attribute, L::attr::kLowestVcn).value_or(0);
}

// A later extent of a split stream joins the slot's list; anything else takes the slot.
void Place(ParsedRecord& parsed, std::uint32_t type, const FoundAttribute& found) {
  Extents* extents = ExtentsFor(parsed, type);
  if (extents && LowestVcn(found.bytes) != 0) {
    extents->push_back(found.bytes);
    std::stable_sort(extents->begin(), extents->end(),
                     [](Bytes a, Bytes b) { return LowestVcn(a) < LowestVcn(b); });
    return;
  }
  if (auto* slot = SlotFor(parsed, type)) *slot = found;
}

std::string RecordName(std::uint64_t number) { return "Record " + std::to_string(number); }

}  // namespace

Status OpenPartition(NtfsReaderState& state) {
  constexpr std::string_view kStep = "partition table";
  const std::string where = "partition index " + std::to_string(state.partitionIndex);
  if (state.partitionIndex < 0 ||
      static_cast<std::size_t>(state.partitionIndex) >= mbr::kEntryCount)
    return Fail(Errc::kBadArgument, kStep, where + " is not one of the four table entries");
  state.disk = state.devices.openA(
      platform::win::PhysicalDrivePathA(state.diskNumber), platform::win::kGenericRead,
      platform::win::kFileShareRead | platform::win::kFileShareWrite,
      platform::win::kFileAttributeSystem);
  if (!state.disk) return Fail(Errc::kReadFailed, "disk", "the disk does not open");
  mbr::Sector sector{};
  // A fresh handle stands at byte 0: no positioning for this read.
  const platform::IoResult r = state.disk->read(sector);
  if (!r.ok || r.count < mbr::kSectorBytes) {
    state.disk.reset();
    return Fail(Errc::kReadFailed, kStep,
                r.ok ? "holds " + std::to_string(r.count) + " bytes, less than a partition table sector"
                     : std::string("its partition table sector does not read"));
  }
  const auto entry = mbr::LoadEntry(sector, static_cast<std::size_t>(state.partitionIndex));
  state.partitionStart = entry ? entry->firstSector : 0;
  state.partitionType = entry ? entry->type : 0;
  if (state.partitionStart == 0) return Fail(Errc::kAbsent, kStep, where + " is empty");
  // The protective entry covers partitions this reader does not look into.
  if (entry->type == mbr::kTypeGptProtective)
    return Fail(Errc::kUnsupported, kStep, "is a GPT disk: the reader reads MBR partitions only");
  const std::uint64_t first = std::uint64_t{state.partitionStart} * L::kSectorBytes;
  state.partitionBytes = std::uint64_t{entry->sectorCount} * L::kSectorBytes;
  if (const auto diskBytes = state.disk->diskSize()) {
    if (*diskBytes <= first) return Fail(Errc::kReadFailed, kStep, where + " starts beyond the disk's end");
    state.partitionBytes = std::min(state.partitionBytes, *diskBytes - first);
  }
  return Ok();
}

std::int64_t ReadPartitionBytes(NtfsReaderState& state, std::span<std::uint8_t> out,
                                std::uint64_t offset) {
  if (!state.positioning.lookedUp) {
    state.positioning.found = state.devices.lookUpPositioning();
    state.positioning.lookedUp = true;
  }
  if (!state.positioning.found || !state.disk) return -1;
  if (out.size() > kMaxStreamBytes) return -1;
  const auto position = Add(std::uint64_t{state.partitionStart} * L::kSectorBytes, offset);
  if (!position || !state.disk->seek(*position)) return -1;
  const platform::IoResult r = state.disk->read(out);
  if (!r.ok) return -1;
  return r.count;
}

Status ReadBootSector(NtfsReaderState& state, BootSector sector) {
  constexpr std::string_view kStep = "boot sector";
  const std::string where = "partition index " + std::to_string(state.partitionIndex);
  const std::int64_t n = ReadPartitionBytes(state, sector, 0);
  if (n < 0 && !state.positioning.found)
    return Fail(Errc::kUnsupported, kStep, "the system cannot position on the disk");
  // A short read left it unread.
  if (n < static_cast<std::int64_t>(sector.size()))
    return Fail(Errc::kReadFailed, kStep, where + " starts beyond the disk's end");
  const Bytes bytes(sector);
  if (std::memcmp(sector.data() + L::boot::kOemId, "NTFS    ", 8) != 0) {
    char type[8];
    std::snprintf(type, sizeof type, "0x%02x", state.partitionType);
    return Fail(Errc::kAbsent, kStep, where + " (type " + type + ") is not NTFS");
  }
  const auto power = [](std::uint64_t v) { return v != 0 && (v & (v - 1)) == 0; };
  const std::uint32_t sectorBytes = bytes::LoadU16(bytes, L::boot::kBytesPerSector).value_or(0);
  if (!power(sectorBytes) || sectorBytes < 256 || sectorBytes > 4096)
    return Corrupt(kStep, "Unexpected bytes per sector value (" + std::to_string(sectorBytes) + ")");
  // 1 to 128 sectors as they stand; from 240 on, 2^(256 - value) sectors (clusters over 64 KiB).
  const std::uint32_t code = bytes::LoadU8(bytes, L::boot::kSectorsPerCluster).value_or(0);
  std::uint64_t sectors = 0;
  if (code <= 128 && power(code)) sectors = code;
  else if (code >= 240 && code <= 253) sectors = std::uint64_t{1} << (256 - code);
  if (sectors == 0)
    return Corrupt(kStep, "Unexpected sectors per cluster value (" + std::to_string(code) + ")");
  const std::uint64_t clusterBytes = sectors * sectorBytes;
  if (clusterBytes > L::kMaxClusterBytes)
    return Fail(Errc::kUnsupported, kStep,
                "clusters of " + std::to_string(clusterBytes) + " bytes are more than the reader takes");
  // Clusters per record: a count of clusters, or below 0 a power of two in bytes.
  const auto perRecord = static_cast<std::int8_t>(bytes::LoadU8(bytes, L::boot::kClustersPerRecord).value_or(0));
  std::uint64_t recordBytes = 0;
  if (perRecord > 0) recordBytes = static_cast<std::uint64_t>(perRecord) * clusterBytes;
  else if (perRecord < 0 && perRecord >= -31) recordBytes = std::uint64_t{1} << static_cast<unsigned>(-perRecord);
  if (recordBytes < L::kRecordBytes || recordBytes > L::kMaxRecordBytes || !power(recordBytes))
    return Fail(Errc::kUnsupported, kStep,
                "records of " + std::to_string(recordBytes) + " bytes are not ones the reader takes");
  state.clusterSize = static_cast<std::uint32_t>(clusterBytes);
  state.recordBytes = static_cast<std::uint32_t>(recordBytes);
  state.mftStartCluster = bytes::LoadU64(bytes, L::boot::kMftStartCluster).value_or(0);
  return Ok();
}

int ApplyUpdateSequence(std::span<std::uint8_t> structure) {
  const Bytes bytes(structure);
  const auto arrayOffset = bytes::LoadU16(bytes, L::record::kUsaOffset);
  const auto count = bytes::LoadU16(bytes, L::record::kUsaCount);
  if (!arrayOffset || !count) return -1;
  if (*count <= 1) return 0;
  const std::uint64_t arrayEnd = std::uint64_t{*arrayOffset} + 2u * std::uint64_t{*count};
  if (arrayEnd > structure.size() || std::uint64_t{L::kSectorBytes} * (*count - 1u) > structure.size())
    return -1;
  const std::uint16_t sequence = *bytes::LoadU16(bytes, *arrayOffset);
  for (std::uint32_t k = 1; k < *count; ++k) {
    const std::size_t tail = L::kSectorBytes * k - 2;
    if (*bytes::LoadU16(bytes, tail) != sequence) return -1;
    bytes::StoreU16(structure, tail, *bytes::LoadU16(bytes, *arrayOffset + 2u * k));
  }
  return 0;
}

namespace {

constexpr std::string_view kStreamStep = "attribute";

// The runs of the attribute and of its later extents, in VCN order: each extent must start where
// the one before it ended.
Result<std::vector<Run>> JoinExtents(Bytes attribute, const Extents& extents) {
  std::vector<Run> runs;
  std::uint64_t next = 0;  // the VCN the next extent must start at
  for (std::size_t k = 0; k <= extents.size(); ++k) {
    const Bytes extent = k == 0 ? attribute : extents[k - 1];
    const auto lowest = bytes::LoadU64(extent, L::attr::kLowestVcn);
    const auto runListOffset = bytes::LoadU16(extent, L::attr::kRunListOffset);
    const auto extentFlags = bytes::LoadU16(extent, L::attr::kFlags);
    if (!lowest || !runListOffset || !extentFlags || bytes::LoadU8(extent, L::attr::kNonResident).value_or(0) == 0)
      return Corrupt(kStreamStep, "a non-resident attribute's header is cut short");
    if (Encoded(*extentFlags)) return Fail(Errc::kUnsupported, kStreamStep, "compressed or encrypted data");
    if (*lowest != next) return Corrupt(kStreamStep, "the extents of a stream do not follow one another");
    auto decoded = DecodeRuns(extent, *runListOffset, *lowest);
    if (!decoded) return Corrupt(kStreamStep, "a run list that does not decode");
    if (!RunsMatchVcns(extent, *decoded)) return Corrupt(kStreamStep, "runs do not match the attribute's VCNs");
    for (const Run& r : *decoded) next += r.length;
    runs.insert(runs.end(), decoded->begin(), decoded->end());
  }
  return runs;
}

// The runs must cover every one of the stream's `total` clusters, each on the partition: a
// stream whose later runs lie in another record would otherwise read as zeros there.
Status CheckCoverage(const std::vector<Run>& runs, std::uint64_t total, std::uint64_t partitionClusters) {
  std::uint64_t covered = 0;
  for (const Run& r : runs) {
    if (r.vcn >= total) break;
    const std::uint64_t clusters = std::min(r.length, total - r.vcn);
    if (!r.sparse && (r.lcn > partitionClusters || clusters > partitionClusters - r.lcn))
      return Corrupt(kStreamStep, "a run lies off the partition");
    covered = r.vcn + clusters;
  }
  if (covered < total) return Corrupt(kStreamStep, "runs do not match the attribute's VCNs");
  return Ok();
}

}  // namespace

Result<Stream> OpenStream(const NtfsReaderState& state, Bytes attribute, const Extents& extents) {
  const auto nonResident = bytes::LoadU8(attribute, L::attr::kNonResident);
  const auto flags = bytes::LoadU16(attribute, L::attr::kFlags);
  const auto lowestVcn = bytes::LoadU64(attribute, L::attr::kLowestVcn);
  const auto dataSize = bytes::LoadU64(attribute, L::attr::kDataSize);
  const auto initializedSize = bytes::LoadU64(attribute, L::attr::kInitializedSize);
  if (!nonResident || *nonResident == 0 || !flags || !lowestVcn || !dataSize || !initializedSize ||
      state.clusterSize == 0)
    return Corrupt(kStreamStep, "a non-resident attribute's header is cut short");
  // Compressed or encrypted clusters would come back as garbage.
  if (Encoded(*flags)) return Fail(Errc::kUnsupported, kStreamStep, "compressed or encrypted data");
  // Only the first extent holds the sizes; a later one alone is no stream.
  if (*lowestVcn != 0) return Corrupt(kStreamStep, "a stream whose first extent is missing");
  auto runs = JoinExtents(attribute, extents);
  if (!runs) return std::move(runs).takeError();
  const std::uint64_t cs = state.clusterSize;
  const std::uint64_t total = *dataSize / cs + (*dataSize % cs != 0 ? 1 : 0);
  // A sparse stream may be larger than its partition; its runs on the disk may not (below).
  const auto bytes = Mul(total, cs);
  if (!bytes || *bytes > state.maxStreamBytes)
    return Fail(Errc::kUnsupported, kStreamStep,
                "a stream of " + std::to_string(*dataSize) + " bytes, more than the reader takes");
  if (auto covered = CheckCoverage(*runs, total, state.partitionBytes / cs); !covered) return covered.error();
  return Stream{*std::move(runs), *dataSize, *initializedSize};
}

Status ReadStream(NtfsReaderState& state, const Stream& stream, std::uint64_t offset,
                  std::span<std::uint8_t> out) {
  return ReadRuns(state, stream.runs, offset, out);
}

Status LoadAttribute(NtfsReaderState& state, const FoundAttribute& found, AttributeSlot& slot,
                     const Extents& extents) {
  slot.clear();
  const Bytes attribute = found.bytes;
  const auto type = bytes::LoadU32(attribute, L::attr::kType);
  const auto nonResident = bytes::LoadU8(attribute, L::attr::kNonResident);
  const auto flags = bytes::LoadU16(attribute, L::attr::kFlags);
  if (!type || !nonResident || !flags) return Corrupt("attribute", "an attribute header is cut short");
  const bool window = *type == L::attr::kTypeData && found.load.mode == LoadMode::Window;
  if (*nonResident == 0) return LoadResident(attribute, found.load, window, state.recordBytes, slot);
  if (Encoded(*flags)) return Fail(Errc::kUnsupported, "attribute", "compressed or encrypted data");
  if (state.clusterSize == 0) return Corrupt("attribute", "no cluster size");
  Status loaded = window ? LoadNonResidentWindow(state, attribute, found.load.windowOffset, slot)
                         : LoadNonResidentWhole(state, attribute, extents, slot);
  if (!loaded) slot.clear();
  return loaded;
}

Result<ParsedRecord> ParseFileRecord(RecordBuffer record, LoadMode mode, std::uint64_t windowOffset) {
  constexpr std::string_view kStep = "MFT record";
  const Bytes bytes(record);
  const std::uint32_t magic = bytes::LoadU32(bytes, L::record::kSignature).value_or(0);
  if (magic != L::record::kSignatureValue)
    return Corrupt(kStep, "has no FILE magic (" + Hex32(magic) + ")");
  if (ApplyUpdateSequence(record) != 0)
    return Corrupt(kStep, "fails its update sequence (incomplete multi-sector transfer)");

  ParsedRecord parsed;
  parsed.directory = (bytes::LoadU16(bytes, L::record::kFlags).value_or(0) & L::record::kFlagDirectory) != 0;
  std::uint64_t pos = bytes::LoadU16(bytes, L::record::kFirstAttribute).value_or(0);
  for (;;) {
    const auto type = bytes::LoadU32(bytes, pos + L::attr::kType);
    if (!type) return Corrupt(kStep, "has an attribute list that runs off its end");
    if (*type == L::attr::kTypeEnd) return parsed;
    const auto length = bytes::LoadU32(bytes, pos + L::attr::kLength);
    if (!length || *length < L::attr::kCommonBytes || *length > bytes.size() - pos)
      return Corrupt(kStep, "has an attribute whose length does not fit it");
    const Bytes attribute = bytes.subspan(static_cast<std::size_t>(pos), *length);
    if (*type == L::attr::kTypeAttributeList) parsed.attributeList = FoundAttribute{attribute, {}};
    if (*type == L::attr::kTypeFileName) parsed.fileNames.push_back(attribute);
    if (SlotFor(parsed, *type) != nullptr) {
      // Named data streams are passed over: the file's own data is the unnamed stream.
      const bool namedData = *type == L::attr::kTypeData &&
                             bytes::LoadU8(attribute, L::attr::kNameLength).value_or(0) != 0;
      if (!namedData) Place(parsed, *type, FoundAttribute{attribute, {mode, windowOffset}});
    }
    pos += *length;
  }
}

namespace {

// A parse failure said of the record it is about.
Error OfRecord(std::uint64_t number, Error error) {
  error.message = RecordName(number) + " " + error.message;
  return error;
}

// A record that carries its number must carry the one it was read as: another record's bytes
// (a run list pointing elsewhere) would otherwise pass for it.
bool IsRecord(Bytes record, std::uint64_t number) {
  const auto usaOffset = bytes::LoadU16(record, L::record::kUsaOffset);
  if (!usaOffset || *usaOffset < L::record::kNumberedUsaOffset) return true;  // no such field
  return bytes::LoadU32(record, L::record::kRecordNumber) == static_cast<std::uint32_t>(number);
}

Error NotTheRecord(Bytes record, std::uint64_t number) {
  return Corrupt("MFT record", RecordName(number) + " is another record (its header says " +
                                   std::to_string(bytes::LoadU32(record, L::record::kRecordNumber).value_or(0)) + ")");
}

// Record 0 was read at the boot sector's MFT cluster; its own run list must say that its first
// clusters lie there, or every other record would be fetched from somewhere else.
bool SelfContained(const NtfsReaderState& state, Bytes data) {
  const auto nonResident = bytes::LoadU8(data, L::attr::kNonResident);
  const auto runListOffset = bytes::LoadU16(data, L::attr::kRunListOffset);
  if (!nonResident || *nonResident == 0 || !runListOffset) return false;
  const auto runs = DecodeRuns(data, *runListOffset);
  if (!runs || runs->empty()) return false;
  const Run& first = runs->front();
  const auto covered = Mul(first.length, state.clusterSize);
  return !first.sparse && first.lcn == state.mftStartCluster && covered && *covered >= state.recordBytes;
}

}  // namespace

namespace {

// The name of an attribute, or of an attribute list entry, as its UTF-16 bytes.
std::optional<Bytes> NameBytes(Bytes holder, std::uint64_t offset, std::uint64_t units) {
  if (offset > holder.size() || 2 * units > holder.size() - offset) return std::nullopt;
  return holder.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(2 * units));
}

bool Wanted(std::uint32_t type) {
  return type == L::attr::kTypeData || type == L::attr::kTypeIndexRoot ||
         type == L::attr::kTypeIndexAllocation || type == L::attr::kTypeBitmap;
}

// Each attribute of a record that ParseFileRecord has checked, with its type, to the end marker.
template <class Visit>
void ForEachAttribute(Bytes record, Visit visit) {
  std::uint64_t pos = bytes::LoadU16(record, L::record::kFirstAttribute).value_or(0);
  for (;;) {
    const auto t = bytes::LoadU32(record, pos + L::attr::kType);
    const auto length = bytes::LoadU32(record, pos + L::attr::kLength);
    if (!t || *t == L::attr::kTypeEnd || !length || *length < L::attr::kCommonBytes ||
        *length > record.size() - pos)
      return;
    visit(*t, record.subspan(static_cast<std::size_t>(pos), *length));
    pos += *length;
  }
}

// In an extension record, the attribute an attribute list entry points at: same type, same
// name and same lowest VCN.
std::optional<Bytes> FindListed(Bytes record, std::uint32_t type, Bytes name, std::uint64_t lowestVcn) {
  std::optional<Bytes> found;
  ForEachAttribute(record, [&](std::uint32_t t, Bytes attribute) {
    const auto units = bytes::LoadU8(attribute, L::attr::kNameLength).value_or(0);
    const auto at = bytes::LoadU16(attribute, L::attr::kNameOffset).value_or(0);
    const auto own = NameBytes(attribute, at, units);
    if (!found && t == type && own && std::equal(own->begin(), own->end(), name.begin(), name.end()) &&
        LowestVcn(attribute) == lowestVcn)
      found = attribute;
  });
  return found;
}

// Walks the record's $ATTRIBUTE_LIST: for each entry that lies in another record, whose type
// `wantedType` takes and then whose name `wantedName` takes, that record is read (checked as
// ReadMftRecord checks it, and as an extension of record `number`) and `take` is given the
// attribute the entry names, valid until the next record is read into `scratch`.
template <class WantedType, class WantedName, class Take>
Status WalkAttributeList(NtfsReaderState& state, std::uint64_t number, const ParsedRecord& parsed,
                         RecordBuffer scratch, WantedType wantedType, WantedName wantedName, Take take,
                         std::uint64_t recordLimit = kU64Max) {
  constexpr std::string_view kStep = "attribute list";
  if (!parsed.attributeList) return Ok();
  AttributeSlot list;
  if (auto loaded = LoadAttribute(state, *parsed.attributeList, list); !loaded) return loaded;
  const Bytes value = Bytes(*list.buffer).first(static_cast<std::size_t>(list.size));
  for (std::uint64_t pos = 0; pos < value.size();) {
    const auto type = bytes::LoadU32(value, pos + L::list::kType);
    const auto length = bytes::LoadU16(value, pos + L::list::kLength);
    if (!type || !length || *length < L::list::kHeaderBytes || *length > value.size() - pos)
      return Corrupt(kStep, RecordName(number) + "'s attribute list is malformed");
    const Bytes entry = value.subspan(static_cast<std::size_t>(pos), *length);
    pos += *length;
    const std::uint64_t where = bytes::LoadUnsigned(entry, L::list::kRecord, 6).value_or(0);
    if (!wantedType(*type) || where == number) continue;  // the base record's own are parsed
    const auto name = NameBytes(entry, bytes::LoadU8(entry, L::list::kNameOffset).value_or(0),
                                bytes::LoadU8(entry, L::list::kNameLength).value_or(0));
    if (!name) return Corrupt(kStep, RecordName(number) + "'s attribute list is malformed");
    if (!wantedName(*type, *name)) continue;
    if (where >= recordLimit)
      return Fail(Errc::kUnsupported, kStep,
                  RecordName(where) + ", which holds part of record " + std::to_string(number) +
                      "'s data, lies outside the $MFT's first extent");
    const std::uint64_t lowestVcn = bytes::LoadU64(entry, L::list::kLowestVcn).value_or(0);
    auto extension = ReadMftRecord(state, where, scratch);
    if (!extension) return std::move(extension).takeError();
    const Bytes read = Bytes(scratch).first(state.recordBytes);
    if (bytes::LoadUnsigned(read, L::record::kBaseRecord, 6).value_or(0) != number)
      return Corrupt(kStep, RecordName(where) + " is not an extension of record " + std::to_string(number));
    const auto attribute = FindListed(read, *type, *name, lowestVcn);
    if (!attribute)
      return Corrupt(kStep, RecordName(where) + " does not hold the attribute its list names");
    take(*type, *attribute, where, read);
  }
  return Ok();
}

}  // namespace

namespace {

// The records the first extent of the $MFT's $DATA (the one in record 0) maps.
std::uint64_t MappedRecords(const NtfsReaderState& state, Bytes data) {
  const auto last = bytes::LoadU64(data, L::attr::kLastVcn);
  if (!last || *last >= (std::uint64_t{1} << 40)) return 0;
  return (*last + 1) * state.clusterSize / state.recordBytes;
}

// A record past the first extent: the $MFT's $DATA goes on in extension records that record
// 0's $ATTRIBUTE_LIST names. Those must lie in the first extent (so finding them needs no
// further extent, and no read leads back here); the record is read through all the extents.
Status ReadFromLaterExtents(NtfsReaderState& state, const ParsedRecord& mft, std::uint64_t mapped,
                            std::uint64_t window, RecordBuffer record) {
  constexpr std::string_view kStep = "MFT record";
  std::vector<std::uint8_t> scratch(state.recordBytes);
  std::vector<std::vector<std::uint8_t>> held;
  const auto data = [](std::uint32_t type) { return type == L::attr::kTypeData; };
  const auto unnamed = [](std::uint32_t, Bytes name) { return name.empty(); };
  if (auto walked = WalkAttributeList(state, 0, mft, scratch, data, unnamed,
                                      [&](std::uint32_t, Bytes a, std::uint64_t, Bytes) { held.emplace_back(a.begin(), a.end()); },
                                      mapped);
      !walked)
    return walked;
  std::stable_sort(held.begin(), held.end(), [](const auto& a, const auto& b) { return LowestVcn(a) < LowestVcn(b); });
  const Extents extents(held.begin(), held.end());
  auto stream = OpenStream(state, mft.data->bytes, extents);
  if (!stream) return std::move(stream).takeError();
  if (window >= stream->dataSize || stream->dataSize - window < record.size())
    return Corrupt(kStep, RecordName(window / state.recordBytes) + " lies beyond the $MFT's data");
  return ReadStream(state, *stream, window, record);
}

}  // namespace

Result<ParsedRecord> ReadMftRecord(NtfsReaderState& state, std::uint64_t recordNumber,
                                   RecordBuffer buffer) {
  constexpr std::string_view kStep = "MFT record";
  const auto mftByte = Mul(state.mftStartCluster, state.clusterSize);
  const auto window = Mul(recordNumber, state.recordBytes);
  if (!mftByte || !window) return Corrupt(kStep, RecordName(recordNumber) + " lies beyond any disk");
  if (buffer.size() < state.recordBytes) return Fail(Errc::kBadArgument, kStep, "a record buffer too small");
  const RecordBuffer record = buffer.first(state.recordBytes);
  // A short read would leave part of the previous record in the buffer; nothing is read past
  // the partition's end.
  if (auto read = ReadPiece(state, record, *mftByte); !read)
    return Fail(Errc::kReadFailed, kStep, "Record 0 does not read (" + read.error().message + ")");
  // Of record 0 only the window on its data is needed.
  auto mft = ParseFileRecord(record, LoadMode::Window, *window);
  if (!mft) return OfRecord(0, std::move(mft).takeError());
  if (!IsRecord(record, 0)) return NotTheRecord(record, 0);
  if (!mft->data) return Corrupt(kStep, "Record 0 has no $DATA attribute");
  if (!SelfContained(state, mft->data->bytes))
    return Corrupt(kStep, "Record 0's run list does not cover the MFT");
  if (const auto mapped = MappedRecords(state, mft->data->bytes); mft->attributeList && recordNumber >= mapped) {
    if (auto read = ReadFromLaterExtents(state, *mft, mapped, *window, record); !read) return read.error();
  } else {
    if (auto loaded = LoadAttribute(state, *mft->data, state.data); !loaded) return loaded.error();
    if (state.data.buffer->size() < record.size())
      return Corrupt(kStep, RecordName(recordNumber) + " lies beyond the $MFT's data");
    std::copy_n(state.data.buffer->begin(), record.size(), record.begin());
    state.data.clear();
  }
  auto parsed = ParseFileRecord(record, LoadMode::Whole, 0);
  if (!parsed) return OfRecord(recordNumber, std::move(parsed).takeError());
  if (!IsRecord(record, recordNumber)) return NotTheRecord(record, recordNumber);
  return parsed;
}

Status FollowAttributeList(NtfsReaderState& state, std::uint64_t number, ParsedRecord& parsed,
                           RecordBuffer scratch) {
  // The file's data is the unnamed stream; the index attributes are the directory's own.
  const auto unnamedData = [](std::uint32_t type, Bytes name) {
    return !(type == L::attr::kTypeData && !name.empty());
  };
  return WalkAttributeList(state, number, parsed, scratch, Wanted, unnamedData,
                           [&](std::uint32_t type, Bytes attribute, std::uint64_t, Bytes) {
    parsed.fromExtensions.emplace_back(attribute.begin(), attribute.end());
    Place(parsed, type, FoundAttribute{parsed.fromExtensions.back(), {}});
  });
}

Result<std::vector<std::vector<std::uint8_t>>> ReadListedElsewhere(NtfsReaderState& state, std::uint64_t number,
                                                                   const ParsedRecord& parsed,
                                                                   std::uint32_t type, RecordBuffer scratch) {
  // Several attributes of one type (a file's names) may share an extension record: each record
  // named is taken whole, once.
  std::vector<std::vector<std::uint8_t>> found;
  std::vector<std::uint64_t> seen;
  const auto ofType = [type](std::uint32_t t) { return t == type; };
  const auto anyName = [](std::uint32_t, Bytes) { return true; };
  auto walked = WalkAttributeList(state, number, parsed, scratch, ofType, anyName,
                                  [&](std::uint32_t, Bytes, std::uint64_t where, Bytes record) {
    if (std::find(seen.begin(), seen.end(), where) != seen.end()) return;
    seen.push_back(where);
    ForEachAttribute(record, [&](std::uint32_t t, Bytes attribute) {
      if (t == type) found.emplace_back(attribute.begin(), attribute.end());
    });
  });
  if (!walked) return std::move(walked).takeError();
  return found;
}

void FreeAttributeBuffers(NtfsReaderState& state) {
  state.data.clear();
  state.indexRoot.clear();
  state.bitmap.clear();
}

void ClosePartition(NtfsReaderState& state) { state.disk.reset(); }

}  // namespace dravik::ntfs
