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

bool IsExactName(Bytes units, std::string_view name) {
  name = name.substr(0, name.find('\0'));
  return units.size() == 2 * name.size() && NameMatches(units, 0, name);
}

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

std::optional<UpcaseTable> UpcaseTable::Open(NtfsReaderState& state, RecordBuffer scratch) {
  const auto record = ReadMftRecord(state, L::system_record::kUpcase, scratch);
  if (!record || !record->data) return std::nullopt;
  auto stream = OpenStream(state, record->data->bytes);
  if (!stream || stream->dataSize != L::system_record::kUpcaseBytes ||
      stream->initializedSize != stream->dataSize)
    return std::nullopt;
  UpcaseTable table;
  table.table_.reset(new (std::nothrow) std::uint8_t[L::system_record::kUpcaseBytes]);
  if (!table.table_) return std::nullopt;
  table.stream_ = std::move(*stream);
  table.loaded_.assign(L::system_record::kUpcaseBytes / L::kSectorBytes, false);
  return table;
}

std::optional<std::uint16_t> UpcaseTable::Upcase(NtfsReaderState& state, std::uint16_t unit) {
  const std::size_t at = std::size_t{unit} * 2;
  const std::size_t sector = at / L::kSectorBytes;
  if (!loaded_[sector]) {
    const std::span<std::uint8_t> bytes(table_.get() + sector * L::kSectorBytes, L::kSectorBytes);
    if (!ReadStream(state, stream_, sector * L::kSectorBytes, bytes)) return std::nullopt;
    loaded_[sector] = true;
  }
  return static_cast<std::uint16_t>(table_[at] | table_[at + 1] << 8);
}

std::optional<int> CollateFileNames(NtfsReaderState& state, UpcaseTable& upcase, Bytes a, Bytes b) {
  const std::size_t na = a.size() / 2, nb = b.size() / 2;
  std::optional<int> tie;  // the first unit that differs as it stands
  for (std::size_t i = 0; i < std::min(na, nb); ++i) {
    const std::uint16_t ua = static_cast<std::uint16_t>(a[2 * i] | a[2 * i + 1] << 8);
    const std::uint16_t ub = static_cast<std::uint16_t>(b[2 * i] | b[2 * i + 1] << 8);
    if (ua == ub) continue;
    if (!tie) tie = ua < ub ? -1 : 1;
    const auto ca = upcase.Upcase(state, ua);
    const auto cb = upcase.Upcase(state, ub);
    if (!ca || !cb) return std::nullopt;
    if (*ca != *cb) return *ca < *cb ? -1 : 1;
  }
  if (na != nb) return na < nb ? -1 : 1;
  return tie.value_or(0);
}

namespace {

// Far deeper than any directory's tree (a block holds at least three entries): a cycle or a
// chain that a damaged volume builds ends here, as it would at a block visited again.
constexpr unsigned kMaxDepth = 32;
constexpr std::uint32_t kMaxBlockBytes = 64 * 1024;

using Key = std::vector<std::uint8_t>;  // a name's UTF-16LE bytes, kept past its node's buffer

// Where one node sends the descent.
struct Step {
  std::optional<std::uint64_t> record;  // the entry with the name
  std::optional<std::uint64_t> child;   // else the VCN of the node that may hold it
  Key lower, upper;                     // the child's bounds (empty: none)
};

// One node, from its header to the end of its buffer, walked up to the first key not below the
// name; every entry walked is checked.
Result<Step> WalkNode(NtfsReaderState& state, UpcaseTable& upcase, Bytes node, Bytes target,
                      const Key& lower, const Key& upper) {
  const auto gaveUp = [](std::string why) { return Fail(Errc::kCorrupt, "index descent", std::move(why)); };
  const auto firstEntry = bytes::LoadU32(node, L::node::kFirstEntry);
  const auto indexLength = bytes::LoadU32(node, L::node::kIndexLength);
  const auto allocated = bytes::LoadU32(node, L::node::kAllocatedLength);
  const auto nodeFlags = bytes::LoadU8(node, L::node::kFlags);
  if (!firstEntry || !indexLength || !allocated || !nodeFlags || *allocated > node.size() ||
      *indexLength > *allocated || *firstEntry < L::node::kHeaderBytes || *firstEntry > *indexLength)
    return gaveUp("a node's header does not fit it");
  const bool large = (*nodeFlags & L::node::kFlagLarge) != 0;
  const std::uint64_t end = *indexLength;
  const auto collate = [&](Bytes a, Bytes b) { return CollateFileNames(state, upcase, a, b); };
  Key previous = lower;
  for (std::uint64_t pos = *firstEntry;;) {
    if (end - pos < L::entry::kHeaderBytes) return gaveUp("a node's entries run past its end");
    const std::uint16_t length = *bytes::LoadU16(node, pos + L::entry::kLength);
    const std::uint32_t flags = *bytes::LoadU32(node, pos + L::entry::kFlags);
    if (length < L::entry::kHeaderBytes || length > end - pos || length % 8 != 0)
      return gaveUp("an entry's length does not fit its node");
    const Bytes entry = node.subspan(static_cast<std::size_t>(pos), length);
    const bool subnode = (flags & L::entry::kFlagSubnode) != 0;
    if (subnode != large) return gaveUp("an entry's sub-node flag is not its node's");
    if (subnode && length < L::entry::kHeaderBytes + L::entry::kSubnodeBytes)
      return gaveUp("an entry too short for its sub-node VCN");
    const std::uint64_t keyRoom = length - L::entry::kHeaderBytes - (subnode ? L::entry::kSubnodeBytes : 0u);
    const auto child = [&] { return *bytes::LoadU64(entry, length - L::entry::kSubnodeBytes); };
    if ((flags & L::entry::kFlagLast) != 0) {
      if (!subnode) return Step{};
      return Step{std::nullopt, child(), previous, upper};
    }
    const std::uint16_t keyLength = *bytes::LoadU16(entry, L::entry::kKeyLength);
    const std::uint8_t units = *bytes::LoadU8(entry, L::entry::kNameLength);
    if (keyLength > keyRoom || units == 0 || L::file_name::kName + 2u * units > keyLength)
      return gaveUp("an entry's key does not fit it");
    const Bytes key = entry.subspan(L::entry::kName, 2u * units);
    if (!previous.empty()) {
      const auto order = collate(previous, key);
      if (!order) return gaveUp("$UpCase does not read");
      if (*order >= 0) return gaveUp("keys out of order");
    }
    if (!upper.empty()) {
      const auto order = collate(key, upper);
      if (!order) return gaveUp("$UpCase does not read");
      if (*order >= 0) return gaveUp("a key beyond its parent's");
    }
    const auto order = collate(target, key);
    if (!order) return gaveUp("$UpCase does not read");
    if (*order == 0)
      return Step{bytes::LoadUnsigned(entry, L::entry::kRecordNumber, L::entry::kRecordNumberBytes), std::nullopt, {}, {}};
    if (*order < 0) {
      if (!subnode) return Step{};
      return Step{std::nullopt, child(), previous, Key(key.begin(), key.end())};
    }
    previous.assign(key.begin(), key.end());
    pos += length;
  }
}

}  // namespace

Result<std::uint64_t> DescendRootIndex(NtfsReaderState& state, const ParsedRecord& root,
                                       std::string_view name, RecordBuffer scratch,
                                       std::vector<std::uint64_t>* path) {
  constexpr std::string_view kStep = "index descent";
  const auto gaveUp = [&](std::string why) { return Fail(Errc::kCorrupt, kStep, std::move(why)); };
  const auto notThere = [&] { return Fail(Errc::kAbsent, kStep, "the descent does not find the name"); };
  name = name.substr(0, name.find('\0'));
  // A root node alone is searched as fast by the scan; a name no unit matches is never found.
  if (!root.indexRoot || !root.indexAllocation || !root.bitmap) return gaveUp("no index blocks");
  Key target;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) return gaveUp("a name byte no unit matches");
    target.push_back(byte);
    target.push_back(0);
  }
  if (target.empty()) return gaveUp("an empty name");

  AttributeSlot rootValue, bitmap;
  if (auto loaded = LoadAttribute(state, *root.indexRoot, rootValue); !loaded) return loaded.error();
  const Bytes value = Bytes(*rootValue.buffer).first(static_cast<std::size_t>(rootValue.size));
  const auto indexedType = bytes::LoadU32(value, L::index_root::kIndexedType);
  const auto collation = bytes::LoadU32(value, L::index_root::kCollation);
  const auto blockBytes = bytes::LoadU32(value, L::index_root::kBlockBytes);
  if (value.size() < L::index_root::kNode || indexedType != L::attr::kTypeFileName ||
      collation != L::index_root::kCollationFileName)
    return gaveUp("the root is not a file-name index");
  if (!blockBytes || *blockBytes == 0 || *blockBytes % L::kSectorBytes != 0 || *blockBytes > kMaxBlockBytes)
    return gaveUp("index blocks of " + std::to_string(blockBytes.value_or(0)) + " bytes");
  auto upcase = UpcaseTable::Open(state, scratch);
  if (!upcase) return gaveUp("no $UpCase of 128 KiB");
  if (auto loaded = LoadAttribute(state, *root.bitmap, bitmap); !loaded) return loaded.error();
  auto allocation = OpenStream(state, root.indexAllocation->bytes, root.allocationExtents);
  if (!allocation) return std::move(allocation).takeError();
  const std::uint64_t limit = std::min(allocation->dataSize, allocation->initializedSize);
  // Sub-node VCNs count clusters, or 512-byte units when a block is smaller than a cluster.
  const std::uint64_t vcnBytes = *blockBytes >= state.clusterSize ? state.clusterSize : L::kSectorBytes;

  std::vector<std::uint8_t> block(*blockBytes);
  std::vector<std::uint64_t> visited;
  Bytes node = value.subspan(L::index_root::kNode);
  Key lower, upper;
  for (;;) {
    auto step = WalkNode(state, *upcase, node, target, lower, upper);
    if (!step) return std::move(step).takeError();
    if (step->record) return *step->record;
    if (!step->child) return notThere();
    const std::uint64_t vcn = *step->child;
    if (visited.size() >= kMaxDepth) return gaveUp("a tree deeper than any directory's");
    if (vcn >= (std::uint64_t{1} << 40)) return gaveUp("a sub-node VCN out of range");
    const std::uint64_t offset = vcn * vcnBytes;
    const std::uint64_t number = offset / *blockBytes;
    if (offset % *blockBytes != 0 || offset > limit || limit - offset < *blockBytes)
      return gaveUp("sub-node VCN " + std::to_string(vcn) + " out of range");
    if (!InUse(bitmap, number)) return gaveUp("INDX block " + std::to_string(number) + "'s bitmap bit is clear");
    if (std::find(visited.begin(), visited.end(), number) != visited.end())
      return gaveUp("INDX block " + std::to_string(number) + " visited twice");
    visited.push_back(number);
    if (path) path->push_back(number);
    if (auto read = ReadStream(state, *allocation, offset, block); !read) return read.error();
    const Bytes b(block);
    if (bytes::LoadU32(b, L::indx::kSignature) != L::indx::kSignatureValue ||
        bytes::LoadU16(b, L::indx::kUsaCount) != *blockBytes / L::kSectorBytes + 1 ||
        ApplyUpdateSequence(block) != 0 || bytes::LoadU64(b, L::indx::kVcn) != vcn)
      return gaveUp("INDX block " + std::to_string(number) + " is damaged");
    node = b.subspan(L::indx::kNode);
    lower = std::move(step->lower);
    upper = std::move(step->upper);
  }
}

bool IsNamedInRoot(NtfsReaderState& state, std::uint64_t number, const ParsedRecord& file,
                   std::string_view name, RecordBuffer scratch) {
  const auto names = [&](Bytes attribute) {
    const auto nonResident = bytes::LoadU8(attribute, L::attr::kNonResident);
    const auto valueLength = bytes::LoadU32(attribute, L::attr::kValueLength);
    const auto valueOffset = bytes::LoadU16(attribute, L::attr::kValueOffset);
    if (nonResident != 0 || !valueLength || !valueOffset || *valueOffset > attribute.size() ||
        attribute.size() - *valueOffset < *valueLength)
      return false;
    const Bytes value = attribute.subspan(*valueOffset, *valueLength);
    const auto parent = bytes::LoadUnsigned(value, L::file_name::kParent, L::entry::kRecordNumberBytes);
    const auto units = bytes::LoadU8(value, L::file_name::kNameLength);
    if (parent != L::system_record::kRoot || !units || L::file_name::kName + 2u * *units > value.size())
      return false;
    return IsExactName(value.subspan(L::file_name::kName, 2u * *units), name);
  };
  if (std::any_of(file.fileNames.begin(), file.fileNames.end(), names)) return true;
  const auto elsewhere = ReadListedElsewhere(state, number, file, L::attr::kTypeFileName, scratch);
  if (!elsewhere) return false;
  return std::any_of(elsewhere->begin(), elsewhere->end(), [&](const auto& a) { return names(a); });
}

}  // namespace dravik::ntfs
