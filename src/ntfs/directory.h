// The root directory's index: a descent of its B-tree in the volume's collation, checked at
// every node, and the linear scan of the root node and of every in-use INDX block that answers
// whenever the descent does not.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "ntfs/reader.h"

namespace dravik::ntfs {

// Walks the entries of one index node (`node` starts at its header and ends where the node's
// buffer ends): the record number of the first entry whose name is `name`, 0 when none is, or
// nothing when an entry or the node's count reaches past the node.
[[nodiscard]] std::optional<std::uint64_t> SearchIndexNode(std::span<const std::uint8_t> node,
                                                           std::string_view name);

// Whether `units` (UTF-16LE) is `name` exactly: a unit matches only its own ASCII byte, so a
// unit with a high byte (U+017A ends in 'z') or a name byte of 0x80 or more never does.
[[nodiscard]] bool IsExactName(std::span<const std::uint8_t> units, std::string_view name);

// The volume's $UpCase (record 10's unnamed $DATA): a unit's capital for each of the 65 536
// UTF-16 units, read from the disk a sector at a time as units are asked for. It is bad input
// like the rest of the disk, and it only steers the descent: what the descent finds is taken by
// exact comparison.
class UpcaseTable {
 public:
  // Nothing when record 10 does not read or its data is not a plain stream of 128 KiB.
  [[nodiscard]] static std::optional<UpcaseTable> Open(NtfsReaderState& state, RecordBuffer scratch);
  // Nothing when the unit's sector does not read.
  [[nodiscard]] std::optional<std::uint16_t> Upcase(NtfsReaderState& state, std::uint16_t unit);

 private:
  Stream stream_;
  std::unique_ptr<std::uint8_t[]> table_;
  std::vector<bool> loaded_;  // per 512-byte sector of the table
};

// Two names (UTF-16LE) in the order of a file-name index, as ntfs-3g keeps it: upcased units in
// turn, then the shorter first, then the first unit that differs as it stands. 0 only for names
// equal unit for unit; nothing when a unit's capital cannot be read.
[[nodiscard]] std::optional<int> CollateFileNames(NtfsReaderState& state, UpcaseTable& upcase,
                                                  std::span<const std::uint8_t> a,
                                                  std::span<const std::uint8_t> b);

// The record number of the entry exactly named `name`, found by descending the root directory's
// B-tree from its $INDEX_ROOT through the INDX blocks its entries' sub-node VCNs name, in the
// order CollateFileNames gives with the volume's $UpCase. Every node on the way is checked (its
// signature, update sequence and own VCN, its bit in the $BITMAP, its entries inside it, their
// keys in order and within the parent's bounds), the depth is capped and no block is visited
// twice. Any miss, inconsistency or failed read is an error, and then only the linear scan
// (FindInRootDirectory) answers. `scratch` takes record 10; `path`, when given, the numbers of
// the blocks visited, in order.
[[nodiscard]] Result<std::uint64_t> DescendRootIndex(NtfsReaderState& state, const ParsedRecord& root,
                                                     std::string_view name, RecordBuffer scratch,
                                                     std::vector<std::uint64_t>* path = nullptr);

// Whether record `number`, parsed as `file`, has a $FILE_NAME (in it, or in an extension record
// its $ATTRIBUTE_LIST names, read into `scratch`) whose parent is the root directory and whose
// name is exactly `name`: an entry found by the descent is taken only then.
[[nodiscard]] bool IsNamedInRoot(NtfsReaderState& state, std::uint64_t number, const ParsedRecord& file,
                                 std::string_view name, RecordBuffer scratch);

// The record number of `name` in the root directory whose record `root` is; kAbsent when the
// whole index was searched and the name is not in it. The root node is searched first, then
// each in-use INDX block in the order the blocks lie in the index allocation, read from the disk
// as the scan reaches it; the scan stops at the first match. A block that is not well formed is
// passed over, but then a name not found is kCorrupt, not absent: it may have been there.
[[nodiscard]] Result<std::uint64_t> FindInRootDirectory(NtfsReaderState& state,
                                                        const ParsedRecord& root,
                                                        std::string_view name);

}  // namespace dravik::ntfs
