// A small NTFS image builder for the reader's tests and fuzz seeds: an MBR disk whose entry
// points at a volume with a boot sector, an $MFT placed through any runs, a root directory with
// an index root, INDX blocks and a block bitmap, and file records. It writes only what the raw
// reader looks at (plus the plain header fields real volumes have), and every piece can be
// built wrong on purpose, which mkntfs will not do.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dravik::testing {

using ByteVector = std::vector<std::uint8_t>;

struct NtfsRun {
  std::uint64_t clusters = 0;
  std::optional<std::uint64_t> lcn;  // nothing: a sparse run (no offset field)
};

// Attribute flags of the attribute header.
inline constexpr std::uint16_t kAttrCompressed = 0x0001;
inline constexpr std::uint16_t kAttrEncrypted = 0x4000;

ByteVector EncodeRuns(const std::vector<NtfsRun>& runs);
ByteVector ResidentAttribute(std::uint32_t type, std::span<const std::uint8_t> value,
                             std::u16string_view name = {}, std::uint16_t flags = 0);
ByteVector NonResidentAttribute(std::uint32_t type, const std::vector<NtfsRun>& runs,
                                std::uint64_t dataSize, std::u16string_view name = {},
                                std::uint16_t flags = 0);
// Any run list bytes, as they stand (for malformed lists).
ByteVector NonResidentAttributeRaw(std::uint32_t type, std::span<const std::uint8_t> runList,
                                   std::uint64_t dataSize);

// Writes the update sequence array at `arrayOffset` with `count` entries: the last two bytes of
// each 512-byte sector go into the array and the sequence number takes their place.
void ProtectUpdateSequence(std::span<std::uint8_t> structure, std::uint16_t arrayOffset,
                           std::uint16_t count, std::uint16_t sequence);

// A 1024-byte FILE record holding the attributes and the end marker, protected.
ByteVector FileRecord(const std::vector<ByteVector>& attributes, bool directory = false);

struct IndexEntrySpec {
  IndexEntrySpec(std::uint64_t r = 0, std::u16string n = {}, std::optional<std::uint64_t> c = std::nullopt)
      : record(r), name(std::move(n)), child(c) {}
  std::uint64_t record = 0;
  std::u16string name;
  std::optional<std::uint64_t> child;  // the VCN of its sub-node
};

// A resident $FILE_NAME attribute: `name` in the root directory.
ByteVector FileNameAttribute(std::u16string_view name);

ByteVector IndexEntry(std::uint64_t record, std::u16string_view name,
                      std::optional<std::uint64_t> child = std::nullopt);
ByteVector LastIndexEntry(std::optional<std::uint64_t> child = std::nullopt);
// An index node: its 16-byte header, then the entries and the closing entry (with `lastChild`
// as its sub-node). A node with any sub-node is flagged as one with sub-nodes.
ByteVector IndexNode(const std::vector<IndexEntrySpec>& entries, std::uint32_t firstEntry = 0x10,
                     std::optional<std::uint64_t> lastChild = std::nullopt);
ByteVector IndexRootValue(const std::vector<IndexEntrySpec>& entries, std::uint32_t blockBytes,
                          std::optional<std::uint64_t> lastChild = std::nullopt);
// One INDX block of `blockBytes` (a multiple of 512), protected.
ByteVector IndxBlock(const std::vector<IndexEntrySpec>& entries, std::uint32_t blockBytes,
                     std::uint64_t vcn, std::optional<std::uint64_t> lastChild = std::nullopt);
// Same, from a node given byte for byte (for malformed nodes).
ByteVector IndxBlockRaw(std::span<const std::uint8_t> node, std::uint32_t blockBytes,
                        std::uint64_t vcn);

struct IndexBlockSpec {
  std::vector<IndexEntrySpec> entries;
  std::optional<std::uint64_t> lastChild;  // the closing entry's sub-node
  bool inUse = true;            // its bit in the block bitmap
  bool breakUpdateSequence = false;
  std::optional<ByteVector> raw;  // the whole block as it stands
};

struct RootDirectorySpec {
  std::vector<IndexEntrySpec> rootEntries;
  std::optional<std::uint64_t> rootLastChild;  // the root node's closing entry's sub-node
  std::vector<IndexBlockSpec> blocks;
  std::uint32_t blockBytes = 4096;
  bool bitmap = true;
  std::optional<ByteVector> bitmapValue;  // instead of the one the blocks' flags give
};

class NtfsImageBuilder {
 public:
  explicit NtfsImageBuilder(std::uint32_t clusterBytes = 4096, std::uint32_t partitionStart = 63,
                            int entryIndex = 0);

  std::uint32_t clusterBytes() const { return clusterBytes_; }
  std::uint32_t partitionStart() const { return partitionStart_; }

  // Clusters of the volume. Allocate hands out fresh clusters (LCN 0 is the boot sector's).
  std::uint64_t Allocate(std::uint64_t clusters);
  std::uint64_t Store(std::span<const std::uint8_t> bytes);  // allocated and written; its LCN
  void Write(std::uint64_t partitionByte, std::span<const std::uint8_t> bytes);

  // A file in the root directory: the next record number (from 16) unless given. Returns it.
  std::uint64_t AddFile(std::u16string_view name, std::span<const std::uint8_t> contents,
                        bool resident, std::optional<std::uint64_t> recordNumber = std::nullopt);

  // Raw MFT records (1024 bytes, protected) by number; record 0 and 5 are made by Build unless
  // set here.
  std::map<std::uint64_t, ByteVector> records;
  RootDirectorySpec root;
  // The $MFT's runs; when empty, Build places the MFT in one run after everything else.
  std::vector<NtfsRun> mftRuns;
  // The boot sector's sectors-per-cluster byte, when it must differ from the cluster size.
  std::optional<std::uint8_t> sectorsPerClusterByte;
  std::optional<std::uint64_t> mftStartCluster;  // the boot sector's field, when it must differ
  // Record 10 with a $UpCase of 128 KiB: its first cluster written (ASCII letters upcased, every
  // other unit its own capital), the rest sparse (every unit from there on upcases to 0).
  bool upcase = false;

  // The whole disk: the MBR (with only this volume's entry filled), the gap, the volume.
  ByteVector Build();

 private:
  void PlaceRecord(std::uint64_t number, std::span<const std::uint8_t> record);

  std::uint32_t clusterBytes_;
  std::uint32_t partitionStart_;
  int entryIndex_;
  std::uint64_t nextLcn_ = 1;
  std::uint64_t nextRecord_ = 16;
  ByteVector volume_;
};

// An MBR with the given start sectors in entries 0 to 3 (0: an empty entry).
ByteVector MbrSector(const std::uint32_t (&startSectors)[4]);

}  // namespace dravik::testing
