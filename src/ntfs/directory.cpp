#include "ntfs/directory.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>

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

constexpr std::uint64_t kBatchBytes = 64 * 1024;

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

Result<std::uint64_t> FindInRootDirectory(NtfsReaderState& state, const ParsedRecord& root,
                                          std::string_view name) {
  constexpr std::string_view kStep = "root index";
  name = name.substr(0, name.find('\0'));
  const auto corrupt = [&](std::string why) { return Fail(Errc::kCorrupt, kStep, std::move(why)); };
  if (!root.indexRoot) return corrupt("the root directory has no $INDEX_ROOT");
  if (auto loaded = LoadAttribute(state, *root.indexRoot, state.indexRoot); !loaded) return loaded.error();
  const Bytes value = Bytes(*state.indexRoot.buffer).first(static_cast<std::size_t>(state.indexRoot.size));
  const auto inRoot = value.size() < L::index_root::kNode
                          ? std::nullopt
                          : SearchIndexNode(value.subspan(L::index_root::kNode), name);
  if (!inRoot) return corrupt("the root directory's $INDEX_ROOT is malformed");
  if (*inRoot != 0) return *inRoot;
  const auto absent = [&] {
    return Fail(Errc::kAbsent, kStep, std::string(name) + " not found in the root directory");
  };
  if (!root.indexAllocation) return absent();

  const std::int32_t blockBytes = bytes::LoadI32(value, L::index_root::kBlockBytes).value_or(0);
  // Blocks are read whole sectors at a time, as every read of the reader is.
  if (blockBytes <= 0 || static_cast<std::uint32_t>(blockBytes) % L::kSectorBytes != 0)
    return corrupt("index blocks of " + std::to_string(blockBytes) + " bytes");
  if (!root.bitmap) return corrupt("the root directory has $INDEX_ALLOCATION but no $BITMAP");
  if (auto loaded = LoadAttribute(state, *root.bitmap, state.bitmap); !loaded) return loaded.error();
  auto allocation = OpenStream(state, root.indexAllocation->bytes, root.allocationExtents);
  if (!allocation) return std::move(allocation).takeError();
  const std::uint64_t b = static_cast<std::uint32_t>(blockBytes);
  const std::uint64_t size = allocation->dataSize;

  // Adjacent in-use blocks come off the disk in one read of up to kBatchBytes, into one buffer
  // that each read overwrites whole: it is never cleared. The first read takes one block and
  // each next one twice as many, so a name in the first blocks costs no more than those.
  const std::uint64_t batchBlocks = std::max<std::uint64_t>(1, kBatchBytes / b);
  std::uint64_t batch = 1;
  const std::uint64_t bufferBytes = std::min(batchBlocks * b, (size + L::kSectorBytes - 1) / L::kSectorBytes * L::kSectorBytes);
  std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(bufferBytes)]);
  if (!buffer) return Fail(Errc::kNoMemory, kStep, "no memory for the index blocks");

  // A block passed over may have held the name: then not finding it is no answer.
  std::optional<std::uint64_t> damaged;
  for (std::uint64_t first = 0; first * b < size;) {
    if (!InUse(state.bitmap, first)) {
      ++first;
      continue;
    }
    std::uint64_t last = first + 1;  // one past the batch
    while (last - first < batch && last * b < size && InUse(state.bitmap, last)) ++last;
    batch = std::min(2 * batch, batchBlocks);
    const std::uint64_t from = first * b;
    const std::uint64_t to = std::min(last * b, size);
    const std::uint64_t readBytes = (to - from + L::kSectorBytes - 1) / L::kSectorBytes * L::kSectorBytes;
    if (auto read = ReadStream(state, *allocation, from,
                               std::span<std::uint8_t>(buffer.get(), static_cast<std::size_t>(readBytes)));
        !read)
      return read.error();  // an unreadable block fails the read, rather than hide the name
    for (std::uint64_t k = first; k < last; ++k) {
      const std::span<std::uint8_t> block(buffer.get() + (k - first) * b,
                                          static_cast<std::size_t>(std::min(b, size - k * b)));
      std::optional<std::uint64_t> found;
      if (bytes::LoadU32(block, L::indx::kSignature) == L::indx::kSignatureValue &&
          ApplyUpdateSequence(block) == 0 && block.size() >= L::indx::kNode)
        found = SearchIndexNode(Bytes(block).subspan(L::indx::kNode), name);
      if (!found) {
        if (!damaged) damaged = k;
        continue;
      }
      if (*found != 0) return *found;
    }
    first = last;
  }
  if (damaged)
    return corrupt("INDX block " + std::to_string(*damaged) +
                   " of the root directory is damaged, and the name may be in it");
  return absent();
}

}  // namespace dravik::ntfs
