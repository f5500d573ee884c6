#include "ntfs/directory.h"

#include <algorithm>

#include "ntfs/layout.h"
#include "bytes/le.h"

namespace dravik::ntfs {

namespace {

namespace L = layout;
using Bytes = std::span<const std::uint8_t>;

// The name's bytes against the entry's UTF-16 units: a unit matches only its own ASCII byte,
// so a unit with a high byte (U+017A ends in 'z') or a name byte of 0x80 or more never does.
bool NameMatches(Bytes node, std::uint64_t nameAt, std::string_view name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte >= 0x80 || bytes::LoadU16(node, nameAt + 2 * i) != std::uint16_t{byte}) return false;
  }
  return true;
}

bool InUse(const AttributeSlot& bitmap, std::uint64_t block) {
  // Blocks the bitmap does not cover are not searched.
  if (!bitmap.filled() || block / 8 >= bitmap.size) return false;
  const std::uint8_t bits = (*bitmap.buffer)[static_cast<std::size_t>(block / 8)];
  return ((bits >> (block % 8)) & 1u) != 0;
}

}  // namespace

std::optional<std::uint64_t> SearchIndexNode(Bytes node, std::string_view name) {
  name = name.substr(0, name.find('\0'));
  const auto firstEntry = bytes::LoadU32(node, L::node::kFirstEntry);
  const auto indexLength = bytes::LoadI32(node, L::node::kIndexLength);
  if (!firstEntry || !indexLength) return std::nullopt;
  if (*indexLength < 0 || static_cast<std::uint64_t>(*indexLength) > node.size() ||
      *firstEntry > static_cast<std::uint32_t>(*indexLength))
    return std::nullopt;
  const std::uint64_t end = static_cast<std::uint32_t>(*indexLength);
  // Stops at the last entry or at the end of the node, whichever comes first.
  for (std::uint64_t pos = *firstEntry; pos < end;) {
    if (end - pos < L::entry::kHeaderBytes) break;  // the count ends the walk
    const std::uint16_t length = *bytes::LoadU16(node, pos + L::entry::kLength);
    const std::uint32_t flags = *bytes::LoadU32(node, pos + L::entry::kFlags);
    if (length < L::entry::kHeaderBytes || length > end - pos) return std::nullopt;
    if ((flags & L::entry::kFlagLast) != 0) break;
    const Bytes entry = node.subspan(static_cast<std::size_t>(pos), length);
    const auto nameLength = bytes::LoadU8(entry, L::entry::kNameLength);
    if (!nameLength || L::entry::kName + 2u * *nameLength > entry.size()) return std::nullopt;
    if (*nameLength == name.size() && NameMatches(entry, L::entry::kName, name))
      return bytes::LoadUnsigned(entry, L::entry::kRecordNumber, L::entry::kRecordNumberBytes);
    pos += length;
  }
  return 0;
}

std::uint64_t FindInRootDirectory(NtfsReaderState& state, std::string_view name) {
  if (!state.indexRoot.filled()) return 0;
  const Bytes root = Bytes(*state.indexRoot.buffer).first(static_cast<std::size_t>(state.indexRoot.size));
  if (root.size() < L::index_root::kNode) return 0;
  const auto inRoot = SearchIndexNode(root.subspan(L::index_root::kNode), name);
  if (!inRoot) return 0;
  if (*inRoot != 0) return *inRoot;

  const std::int32_t blockBytes = bytes::LoadI32(root, L::index_root::kBlockBytes).value_or(0);
  if (blockBytes <= 0 || !state.indexAllocation.filled()) return 0;
  const std::uint64_t b = static_cast<std::uint32_t>(blockBytes);
  std::vector<std::uint8_t>& allocation = *state.indexAllocation.buffer;
  const std::uint64_t allocationSize = std::min<std::uint64_t>(state.indexAllocation.size, allocation.size());
  for (std::uint64_t offset = 0; offset < allocationSize; offset += b) {
    if (!InUse(state.bitmap, offset / b)) continue;
    const std::span<std::uint8_t> block =
        std::span<std::uint8_t>(allocation)
            .subspan(static_cast<std::size_t>(offset),
                     static_cast<std::size_t>(std::min(b, allocationSize - offset)));
    if (bytes::LoadU32(block, L::indx::kSignature) != L::indx::kSignatureValue) continue;
    if (ApplyUpdateSequence(block) != 0) continue;
    if (block.size() < L::indx::kNode) return 0;
    const auto found = SearchIndexNode(Bytes(block).subspan(L::indx::kNode), name);
    if (!found) return 0;
    if (*found != 0) return *found;
  }
  return 0;
}

}  // namespace dravik::ntfs
