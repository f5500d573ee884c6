// The root directory's index: a linear scan of the root node and of every in-use INDX block.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "ntfs/reader.h"

namespace dravik::ntfs {

// Walks the entries of one index node (`node` starts at its header and ends where the node's
// buffer ends): the record number of the first entry whose name is `name`, 0 when none is, or
// nothing when an entry or the node's count reaches past the node.
std::optional<std::uint64_t> SearchIndexNode(std::span<const std::uint8_t> node,
                                             std::string_view name);

// The record number of `name` in the root directory whose record `root` is; kAbsent when the
// whole index was searched and the name is not in it. The root node is searched first, then
// each in-use INDX block in the order the blocks lie in the index allocation, read from the disk
// as the scan reaches it; the scan stops at the first match. A block that is not well formed is
// passed over, but then a name not found is kCorrupt, not absent: it may have been there.
[[nodiscard]] Result<std::uint64_t> FindInRootDirectory(NtfsReaderState& state, const ParsedRecord& root,
                                  std::string_view name);

}  // namespace dravik::ntfs
