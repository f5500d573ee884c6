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

// The record number of `name` in the root directory whose slots are loaded, or 0 when it is not
// found or the index is malformed.
std::uint64_t FindInRootDirectory(NtfsReaderState& state, std::string_view name);

}  // namespace dravik::ntfs
