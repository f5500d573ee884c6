#include "ntfs_image_builder.h"

#include <algorithm>
#include <stdexcept>

#include "bytes/le.h"
#include "mbr_builder.h"

namespace dravik::testing {

namespace {

void Put(ByteVector& b, std::size_t at, std::uint64_t value, unsigned bytes) {
  if (b.size() < at + bytes) b.resize(at + bytes);
  bytes::StoreUnsigned(b, at, value, bytes);
}

std::size_t Align8(std::size_t n) { return (n + 7) & ~std::size_t{7}; }

// The fewest bytes that hold `value` as a two's-complement number.
unsigned SignedWidth(std::int64_t value) {
  for (unsigned w = 1; w < 8; ++w) {
    const std::int64_t lo = -(std::int64_t{1} << (8 * w - 1));
    const std::int64_t hi = (std::int64_t{1} << (8 * w - 1)) - 1;
    if (value >= lo && value <= hi) return w;
  }
  return 8;
}

unsigned UnsignedWidth(std::uint64_t value) {
  unsigned w = 1;
  while (w < 8 && (value >> (8 * w)) != 0) ++w;
  return w;
}

ByteVector AttributeHeader(std::uint32_t type, bool nonResident, std::u16string_view name,
                           std::uint16_t flags, std::size_t nameOffset) {
  ByteVector a(nameOffset + 2 * name.size(), 0);
  Put(a, 0x00, type, 4);
  Put(a, 0x08, nonResident ? 1 : 0, 1);
  Put(a, 0x09, name.size(), 1);
  Put(a, 0x0A, name.empty() ? 0 : nameOffset, 2);
  Put(a, 0x0C, flags, 2);
  for (std::size_t i = 0; i < name.size(); ++i) Put(a, nameOffset + 2 * i, name[i], 2);
  return a;
}

}  // namespace

ByteVector EncodeRuns(const std::vector<NtfsRun>& runs) {
  ByteVector out;
  std::int64_t previous = 0;
  for (const NtfsRun& r : runs) {
    const unsigned lw = UnsignedWidth(r.clusters);
    unsigned ow = 0;
    std::int64_t delta = 0;
    if (r.lcn) {
      delta = static_cast<std::int64_t>(*r.lcn) - previous;
      ow = SignedWidth(delta);
      previous = static_cast<std::int64_t>(*r.lcn);
    }
    out.push_back(static_cast<std::uint8_t>(lw | (ow << 4)));
    for (unsigned i = 0; i < lw; ++i) out.push_back(static_cast<std::uint8_t>(r.clusters >> (8 * i)));
    for (unsigned i = 0; i < ow; ++i)
      out.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(delta) >> (8 * i)));
  }
  out.push_back(0);
  return out;
}

ByteVector ResidentAttribute(std::uint32_t type, std::span<const std::uint8_t> value,
                             std::u16string_view name, std::uint16_t flags) {
  ByteVector a = AttributeHeader(type, false, name, flags, 0x18);
  const std::size_t valueOffset = Align8(a.size());
  a.resize(valueOffset, 0);
  a.insert(a.end(), value.begin(), value.end());
  a.resize(Align8(a.size()), 0);
  Put(a, 0x04, a.size(), 4);
  Put(a, 0x10, value.size(), 4);
  Put(a, 0x14, valueOffset, 2);
  return a;
}

ByteVector NonResidentAttributeRaw(std::uint32_t type, std::span<const std::uint8_t> runList,
                                   std::uint64_t dataSize) {
  ByteVector a = AttributeHeader(type, true, {}, 0, 0x40);
  a.insert(a.end(), runList.begin(), runList.end());
  a.resize(Align8(a.size()), 0);
  Put(a, 0x04, a.size(), 4);
  // The last VCN the runs reach, as a writer records it: their lengths added up (a list that
  // does not decode gets 0).
  std::uint64_t clusters = 0;
  for (std::size_t at = 0; at < runList.size() && runList[at] != 0;) {
    const unsigned lengthBytes = runList[at] & 0x0Fu, offsetBytes = runList[at] >> 4;
    if (at + 1 + lengthBytes + offsetBytes > runList.size()) break;
    std::uint64_t length = 0;
    for (unsigned k = 0; k < lengthBytes; ++k) length |= std::uint64_t{runList[at + 1 + k]} << (8 * k);
    clusters += length;
    at += 1 + lengthBytes + offsetBytes;
  }
  Put(a, 0x18, clusters - 1, 8);
  Put(a, 0x20, 0x40, 2);
  Put(a, 0x28, dataSize, 8);
  Put(a, 0x30, dataSize, 8);
  Put(a, 0x38, dataSize, 8);
  return a;
}

ByteVector NonResidentAttribute(std::uint32_t type, const std::vector<NtfsRun>& runs,
                                std::uint64_t dataSize, std::u16string_view name,
                                std::uint16_t flags) {
  ByteVector a = AttributeHeader(type, true, name, flags, 0x40);
  const std::size_t runOffset = Align8(a.size());
  a.resize(runOffset, 0);
  const ByteVector list = EncodeRuns(runs);
  a.insert(a.end(), list.begin(), list.end());
  a.resize(Align8(a.size()), 0);
  std::uint64_t clusters = 0;
  for (const NtfsRun& r : runs) clusters += r.clusters;
  Put(a, 0x04, a.size(), 4);
  Put(a, 0x18, clusters - 1, 8);  // -1 when there are none
  Put(a, 0x20, runOffset, 2);
  Put(a, 0x28, dataSize, 8);  // allocated size: not known here, and not read
  Put(a, 0x30, dataSize, 8);
  Put(a, 0x38, dataSize, 8);
  return a;
}

void ProtectUpdateSequence(std::span<std::uint8_t> s, std::uint16_t arrayOffset,
                           std::uint16_t count, std::uint16_t sequence) {
  bytes::StoreU16(s, 4, arrayOffset);
  bytes::StoreU16(s, 6, count);
  bytes::StoreU16(s, arrayOffset, sequence);
  for (std::size_t k = 1; k < count; ++k) {
    const std::size_t tail = 512 * k - 2;
    s[arrayOffset + 2 * k] = s[tail];
    s[arrayOffset + 2 * k + 1] = s[tail + 1];
    bytes::StoreU16(s, tail, sequence);
  }
}

ByteVector FileRecord(const std::vector<ByteVector>& attributes, bool directory) {
  ByteVector r(1024, 0);
  r[0] = 'F', r[1] = 'I', r[2] = 'L', r[3] = 'E';
  Put(r, 0x10, 1, 2);     // sequence number
  Put(r, 0x12, 1, 2);     // link count
  Put(r, 0x14, 0x38, 2);  // first attribute
  Put(r, 0x16, directory ? 3 : 1, 2);
  Put(r, 0x1C, 1024, 4);
  std::size_t pos = 0x38;
  for (const ByteVector& a : attributes) {
    if (pos + a.size() + 8 > 1024) throw std::length_error("attributes do not fit a record");
    std::copy(a.begin(), a.end(), r.begin() + static_cast<std::ptrdiff_t>(pos));
    pos += a.size();
  }
  Put(r, pos, 0xFFFFFFFFu, 4);
  Put(r, 0x18, pos + 8, 4);  // used size
  ProtectUpdateSequence(r, 0x30, 3, 0x0001);
  return r;
}

ByteVector IndexEntry(std::uint64_t record, std::u16string_view name,
                      std::optional<std::uint64_t> child) {
  ByteVector e(Align8(0x52 + 2 * name.size()) + (child ? 8 : 0), 0);
  Put(e, 0x00, record, 6);
  Put(e, 0x06, 1, 2);
  Put(e, 0x08, e.size(), 2);
  Put(e, 0x0A, 0x42 + 2 * name.size(), 2);
  Put(e, 0x10, 5, 6);  // parent: the root directory
  Put(e, 0x16, 5, 2);
  Put(e, 0x50, name.size(), 1);
  Put(e, 0x51, 1, 1);  // Win32 name space
  for (std::size_t i = 0; i < name.size(); ++i) Put(e, 0x52 + 2 * i, name[i], 2);
  if (child) {
    Put(e, 0x0C, 0x01, 4);
    Put(e, e.size() - 8, *child, 8);
  }
  return e;
}

ByteVector FileNameAttribute(std::u16string_view name) {
  // An index entry's key is the $FILE_NAME value.
  const ByteVector key = IndexEntry(0, name);
  return ResidentAttribute(0x30, std::span<const std::uint8_t>(key).subspan(0x10));
}

ByteVector LastIndexEntry(std::optional<std::uint64_t> child) {
  ByteVector e(child ? 0x18 : 0x10, 0);
  Put(e, 0x08, e.size(), 2);
  Put(e, 0x0C, child ? 0x03 : 0x02, 4);
  if (child) Put(e, 0x10, *child, 8);
  return e;
}

ByteVector IndexNode(const std::vector<IndexEntrySpec>& entries, std::uint32_t firstEntry,
                     std::optional<std::uint64_t> lastChild) {
  ByteVector n(firstEntry, 0);
  bool large = lastChild.has_value();
  for (const auto& entry : entries) {
    const ByteVector e = IndexEntry(entry.record, entry.name, entry.child);
    n.insert(n.end(), e.begin(), e.end());
    large = large || entry.child.has_value();
  }
  const ByteVector last = LastIndexEntry(lastChild);
  n.insert(n.end(), last.begin(), last.end());
  Put(n, 0x00, firstEntry, 4);
  Put(n, 0x04, n.size(), 4);
  Put(n, 0x08, n.size(), 4);
  if (large) Put(n, 0x0C, 0x01, 1);
  return n;
}

ByteVector IndexRootValue(const std::vector<IndexEntrySpec>& entries, std::uint32_t blockBytes,
                          std::optional<std::uint64_t> lastChild) {
  ByteVector v(0x10, 0);
  Put(v, 0x00, 0x30, 4);  // indexes $FILE_NAME
  Put(v, 0x04, 1, 4);     // collation: file names
  Put(v, 0x08, blockBytes, 4);
  Put(v, 0x0C, 1, 1);
  const ByteVector node = IndexNode(entries, 0x10, lastChild);
  v.insert(v.end(), node.begin(), node.end());
  return v;
}

ByteVector IndxBlockRaw(std::span<const std::uint8_t> node, std::uint32_t blockBytes,
                        std::uint64_t vcn) {
  ByteVector b(blockBytes, 0);
  b[0] = 'I', b[1] = 'N', b[2] = 'D', b[3] = 'X';
  Put(b, 0x10, vcn, 8);
  if (0x18 + node.size() > blockBytes) throw std::length_error("entries do not fit the block");
  std::copy(node.begin(), node.end(), b.begin() + 0x18);
  ProtectUpdateSequence(b, 0x28, static_cast<std::uint16_t>(blockBytes / 512 + 1), 0x0002);
  return b;
}

ByteVector IndxBlock(const std::vector<IndexEntrySpec>& entries, std::uint32_t blockBytes,
                     std::uint64_t vcn, std::optional<std::uint64_t> lastChild) {
  // Entries start after the update sequence array, as in real blocks.
  const auto usaEnd = static_cast<std::uint32_t>(0x28 + 2 * (blockBytes / 512 + 1));
  ByteVector node = IndexNode(entries, static_cast<std::uint32_t>(Align8(usaEnd) - 0x18), lastChild);
  Put(node, 0x08, blockBytes - 0x18, 4);
  return IndxBlockRaw(node, blockBytes, vcn);
}

ByteVector MbrSector(const std::uint32_t (&startSectors)[4]) {
  std::vector<mbr::TableEntry> entries(4);
  for (std::size_t i = 0; i < 4; ++i)
    if (startSectors[i] != 0) entries[i] = {0, 0x07, startSectors[i], 0x10000};
  return testing::MbrDisk(mbr::kSectorBytes, entries);
}

NtfsImageBuilder::NtfsImageBuilder(std::uint32_t clusterBytes, std::uint32_t partitionStart,
                                   int entryIndex)
    : clusterBytes_(clusterBytes), partitionStart_(partitionStart), entryIndex_(entryIndex) {}

std::uint64_t NtfsImageBuilder::Allocate(std::uint64_t clusters) {
  const std::uint64_t lcn = nextLcn_;
  nextLcn_ += clusters;
  return lcn;
}

std::uint64_t NtfsImageBuilder::Store(std::span<const std::uint8_t> bytes) {
  const std::uint64_t clusters = (bytes.size() + clusterBytes_ - 1) / clusterBytes_;
  const std::uint64_t lcn = Allocate(std::max<std::uint64_t>(clusters, 1));
  Write(lcn * clusterBytes_, bytes);
  return lcn;
}

void NtfsImageBuilder::Write(std::uint64_t partitionByte, std::span<const std::uint8_t> bytes) {
  const auto at = static_cast<std::size_t>(partitionByte);
  if (volume_.size() < at + bytes.size()) volume_.resize(at + bytes.size(), 0);
  std::copy(bytes.begin(), bytes.end(), volume_.begin() + static_cast<std::ptrdiff_t>(at));
}

std::uint64_t NtfsImageBuilder::AddFile(std::u16string_view name,
                                        std::span<const std::uint8_t> contents, bool resident,
                                        std::optional<std::uint64_t> recordNumber) {
  const std::uint64_t number = recordNumber.value_or(nextRecord_++);
  ByteVector data;
  if (resident) {
    data = ResidentAttribute(0x80, contents);
  } else {
    const std::uint64_t clusters = (contents.size() + clusterBytes_ - 1) / clusterBytes_;
    const std::uint64_t lcn = Store(contents);
    data = NonResidentAttribute(0x80, {{clusters, lcn}}, contents.size());
  }
  records[number] = FileRecord({FileNameAttribute(name), data});
  root.rootEntries.push_back({number, std::u16string(name)});
  return number;
}

void NtfsImageBuilder::PlaceRecord(std::uint64_t number, std::span<const std::uint8_t> record) {
  std::uint64_t want = number * 1024;
  std::size_t done = 0;
  std::uint64_t vcnByte = 0;
  for (const NtfsRun& r : mftRuns) {
    const std::uint64_t runBytes = r.clusters * clusterBytes_;
    while (done < record.size() && want >= vcnByte && want < vcnByte + runBytes) {
      if (!r.lcn) throw std::logic_error("MFT record in a sparse run");
      const std::uint64_t into = want - vcnByte;
      const std::size_t piece = static_cast<std::size_t>(
          std::min<std::uint64_t>(record.size() - done, runBytes - into));
      Write(*r.lcn * clusterBytes_ + into, record.subspan(done, piece));
      done += piece;
      want += piece;
    }
    vcnByte += runBytes;
  }
  if (done != record.size()) throw std::logic_error("MFT record outside the MFT's runs");
}

ByteVector NtfsImageBuilder::Build() {
  // Record 5: the root directory.
  if (!records.count(5)) {
    std::vector<ByteVector> attrs;
    attrs.push_back(ResidentAttribute(0x90, IndexRootValue(root.rootEntries, root.blockBytes, root.rootLastChild), u"$I30"));
    if (!root.blocks.empty()) {
      ByteVector allocation;
      ByteVector bits((root.blocks.size() + 63) / 64 * 8, 0);
      for (std::size_t k = 0; k < root.blocks.size(); ++k) {
        const IndexBlockSpec& wanted = root.blocks[k];
        // A block's VCN counts clusters, or 512-byte units when blocks are smaller.
        const std::uint64_t vcn = k * root.blockBytes / (root.blockBytes >= clusterBytes_ ? clusterBytes_ : 512);
        ByteVector block = wanted.raw ? *wanted.raw : IndxBlock(wanted.entries, root.blockBytes, vcn, wanted.lastChild);
        if (wanted.breakUpdateSequence) block[1022] ^= 0xFF;
        allocation.insert(allocation.end(), block.begin(), block.end());
        if (wanted.inUse) bits[k / 8] = static_cast<std::uint8_t>(bits[k / 8] | (1u << (k % 8)));
      }
      const std::uint64_t clusters = (allocation.size() + clusterBytes_ - 1) / clusterBytes_;
      const std::uint64_t lcn = Store(allocation);
      attrs.push_back(NonResidentAttribute(0xA0, {{clusters, lcn}}, allocation.size(), u"$I30"));
      if (root.bitmap) attrs.push_back(ResidentAttribute(0xB0, root.bitmapValue.value_or(bits), u"$I30"));
    }
    records[5] = FileRecord(attrs, true);
  }
  if (upcase && !records.count(10)) {
    ByteVector first(clusterBytes_, 0);
    for (std::uint32_t u = 0; u < clusterBytes_ / 2; ++u) Put(first, 2 * u, u >= 'a' && u <= 'z' ? u - 32 : u, 2);
    const std::uint64_t clusters = 131072 / clusterBytes_;
    std::vector<NtfsRun> runs = {{1, Store(first)}};
    if (clusters > 1) runs.push_back({clusters - 1, std::nullopt});
    records[10] = FileRecord({NonResidentAttribute(0x80, runs, 131072)});
  }
  const std::uint64_t highest = records.rbegin()->first;
  if (mftRuns.empty()) {
    const std::uint64_t clusters = ((highest + 1) * 1024 + clusterBytes_ - 1) / clusterBytes_;
    mftRuns.push_back({clusters, Allocate(clusters)});
  }
  if (!records.count(0)) {
    std::uint64_t clusters = 0;
    for (const NtfsRun& r : mftRuns) clusters += r.clusters;
    records[0] = FileRecord({NonResidentAttribute(0x80, mftRuns, clusters * clusterBytes_)});
  }
  for (auto& [number, bytes] : records) {
    // Each record carries its own number, as NTFS 3.1 records do (unless a test says otherwise).
    if (bytes.size() >= 0x30 && bytes[0] == 'F' && bytes[4] == 0x30 && bytes[5] == 0 &&
        bytes[0x2C] == 0 && bytes[0x2D] == 0 && bytes[0x2E] == 0 && bytes[0x2F] == 0)
      Put(bytes, 0x2C, number & 0xFFFFFFFFu, 4);
    PlaceRecord(number, bytes);
  }

  ByteVector bootSector(512, 0);
  const char oem[] = "\xEB\x52\x90NTFS    ";
  std::copy(oem, oem + 11, bootSector.begin());
  Put(bootSector, 0x0B, 512, 2);
  Put(bootSector, 0x0D, sectorsPerClusterByte.value_or(static_cast<std::uint8_t>(clusterBytes_ / 512)), 1);
  Put(bootSector, 0x15, 0xF8, 1);
  Put(bootSector, 0x1C, partitionStart_, 4);
  Put(bootSector, 0x28, volume_.size() / 512, 8);
  Put(bootSector, 0x30, mftStartCluster.value_or(mftRuns.front().lcn.value_or(0)), 8);
  Put(bootSector, 0x40, 0xF6, 1);  // 1024-byte records
  Put(bootSector, 0x44, 1, 1);
  bootSector[510] = 0x55;
  bootSector[511] = 0xAA;
  Write(0, bootSector);
  // Every allocated cluster is there, and the volume ends on a sector boundary.
  volume_.resize(std::max<std::size_t>(volume_.size(), static_cast<std::size_t>(nextLcn_ * clusterBytes_)), 0);
  volume_.resize((volume_.size() + 511) / 512 * 512, 0);

  std::uint32_t starts[4] = {0, 0, 0, 0};
  starts[entryIndex_] = partitionStart_;
  ByteVector disk = MbrSector(starts);
  disk.resize(std::size_t{partitionStart_} * 512, 0);
  disk.insert(disk.end(), volume_.begin(), volume_.end());
  return disk;
}

}  // namespace dravik::testing
