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

namespace {

constexpr std::string_view kRootStep = "root index";

Error CorruptRoot(std::string why) { return Fail(Errc::kCorrupt, kRootStep, std::move(why)); }

Error NotInRoot(std::string_view name) {
  return Fail(Errc::kAbsent, kRootStep, std::string(name) + " not found in the root directory");
}

// Blocks `first` to `last` (one past) of `b` bytes each, read into `batch`, searched for `name`:
// its record, or 0. A block that does not read as an index block goes into `damaged` (the first).
std::uint64_t SearchBatch(std::span<std::uint8_t> batch, std::uint64_t first, std::uint64_t last,
                          std::uint64_t b, std::uint64_t size, std::string_view name,
                          std::optional<std::uint64_t>& damaged) {
  for (std::uint64_t k = first; k < last; ++k) {
    const std::span<std::uint8_t> block = batch.subspan(static_cast<std::size_t>((k - first) * b),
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
  return 0;
}

// The root directory's index blocks of `b` bytes that its $BITMAP marks in use, searched for
// `name` in order.
Result<std::uint64_t> SearchIndexBlocks(NtfsReaderState& state, const ParsedRecord& root,
                                        std::uint64_t b, std::string_view name) {
  if (!root.bitmap) return CorruptRoot("the root directory has $INDEX_ALLOCATION but no $BITMAP");
  if (auto loaded = LoadAttribute(state, *root.bitmap, state.bitmap); !loaded) return loaded.error();
  auto allocation = OpenStream(state, root.indexAllocation->bytes, root.allocationExtents);
  if (!allocation) return std::move(allocation).takeError();
  const std::uint64_t size = allocation->dataSize;

  // Adjacent in-use blocks come off the disk in one read of up to kBatchBytes, into one buffer
  // that each read overwrites whole: it is never cleared. The first read takes one block and
  // each next one twice as many, so a name in the first blocks costs no more than those.
  const std::uint64_t batchBlocks = std::max<std::uint64_t>(1, kBatchBytes / b);
  std::uint64_t batch = 1;
  const std::uint64_t bufferBytes = std::min(batchBlocks * b, (size + L::kSectorBytes - 1) / L::kSectorBytes * L::kSectorBytes);
  std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(bufferBytes)]);
  if (!buffer) return Fail(Errc::kNoMemory, kRootStep, "no memory for the index blocks");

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
    const std::span<std::uint8_t> read(buffer.get(), static_cast<std::size_t>(readBytes));
    // An unreadable block fails the read, rather than hide the name.
    if (auto done = ReadStream(state, *allocation, from, read); !done) return done.error();
    if (const std::uint64_t found = SearchBatch(read, first, last, b, size, name, damaged)) return found;
    first = last;
  }
  if (damaged)
    return CorruptRoot("INDX block " + std::to_string(*damaged) +
                       " of the root directory is damaged, and the name may be in it");
  return NotInRoot(name);
}

}  // namespace

Result<std::uint64_t> FindInRootDirectory(NtfsReaderState& state, const ParsedRecord& root,
                                          std::string_view name) {
  name = name.substr(0, name.find('\0'));
  if (!root.indexRoot) return CorruptRoot("the root directory has no $INDEX_ROOT");
  if (auto loaded = LoadAttribute(state, *root.indexRoot, state.indexRoot); !loaded) return loaded.error();
  const Bytes value = Bytes(*state.indexRoot.buffer).first(static_cast<std::size_t>(state.indexRoot.size));
  const auto inRoot = value.size() < L::index_root::kNode
                          ? std::nullopt
                          : SearchIndexNode(value.subspan(L::index_root::kNode), name);
  if (!inRoot) return CorruptRoot("the root directory's $INDEX_ROOT is malformed");
  if (*inRoot != 0) return *inRoot;
  if (!root.indexAllocation) return NotInRoot(name);

  const std::int32_t blockBytes = bytes::LoadI32(value, L::index_root::kBlockBytes).value_or(0);
  // Blocks are read whole sectors at a time, as every read of the reader is.
  if (blockBytes <= 0 || static_cast<std::uint32_t>(blockBytes) % L::kSectorBytes != 0)
    return CorruptRoot("index blocks of " + std::to_string(blockBytes) + " bytes");
  return SearchIndexBlocks(state, root, static_cast<std::uint32_t>(blockBytes), name);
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
constexpr std::string_view kDescent = "index descent";

Error GaveUp(std::string why) { return Fail(Errc::kCorrupt, kDescent, std::move(why)); }

using Key = std::vector<std::uint8_t>;  // a name's UTF-16LE bytes, kept past its node's buffer

// Where one node sends the descent.
struct Step {
  std::optional<std::uint64_t> record;  // the entry with the name
  std::optional<std::uint64_t> child;   // else the VCN of the node that may hold it
  Key lower, upper;                     // the child's bounds (empty: none)
};

// A node's header, checked against the node's buffer.
struct NodeHeader {
  std::uint64_t firstEntry = 0;
  std::uint64_t end = 0;  // one past the bytes in use
  bool large = false;     // its entries have sub-nodes
};

Result<NodeHeader> CheckNodeHeader(Bytes node) {
  const auto firstEntry = bytes::LoadU32(node, L::node::kFirstEntry);
  const auto indexLength = bytes::LoadU32(node, L::node::kIndexLength);
  const auto allocated = bytes::LoadU32(node, L::node::kAllocatedLength);
  const auto flags = bytes::LoadU8(node, L::node::kFlags);
  if (!firstEntry || !indexLength || !allocated || !flags || *allocated > node.size() ||
      *indexLength > *allocated || *firstEntry < L::node::kHeaderBytes || *firstEntry > *indexLength)
    return GaveUp("a node's header does not fit it");
  return NodeHeader{*firstEntry, *indexLength, (*flags & L::node::kFlagLarge) != 0};
}

// One entry of a node, checked to lie inside it.
struct Entry {
  std::uint16_t length = 0;
  bool last = false;
  std::optional<std::uint64_t> child;  // the sub-node's VCN
  Bytes key;                           // the name; empty in the last entry
  std::uint64_t record = 0;
};

Result<Entry> CheckEntry(Bytes node, std::uint64_t pos, const NodeHeader& header) {
  if (header.end - pos < L::entry::kHeaderBytes) return GaveUp("a node's entries run past its end");
  Entry e;
  e.length = *bytes::LoadU16(node, pos + L::entry::kLength);
  const std::uint32_t flags = *bytes::LoadU32(node, pos + L::entry::kFlags);
  if (e.length < L::entry::kHeaderBytes || e.length > header.end - pos || e.length % 8 != 0)
    return GaveUp("an entry's length does not fit its node");
  const Bytes entry = node.subspan(static_cast<std::size_t>(pos), e.length);
  const bool subnode = (flags & L::entry::kFlagSubnode) != 0;
  if (subnode != header.large) return GaveUp("an entry's sub-node flag is not its node's");
  const std::uint32_t tail = subnode ? L::entry::kSubnodeBytes : 0u;
  if (e.length < L::entry::kHeaderBytes + tail) return GaveUp("an entry too short for its sub-node VCN");
  if (subnode) e.child = bytes::LoadU64(entry, e.length - tail);
  e.last = (flags & L::entry::kFlagLast) != 0;
  if (e.last) return e;
  const std::uint16_t keyLength = *bytes::LoadU16(entry, L::entry::kKeyLength);
  const std::uint8_t units = *bytes::LoadU8(entry, L::entry::kNameLength);
  if (keyLength > e.length - L::entry::kHeaderBytes - tail || units == 0 ||
      L::file_name::kName + 2u * units > keyLength)
    return GaveUp("an entry's key does not fit it");
  e.key = entry.subspan(L::entry::kName, 2u * units);
  e.record = *bytes::LoadUnsigned(entry, L::entry::kRecordNumber, L::entry::kRecordNumberBytes);
  return e;
}

// -1, 0 or 1 as CollateFileNames gives them; a capital that does not read gives the descent up.
Result<int> Collate(NtfsReaderState& state, UpcaseTable& upcase, Bytes a, Bytes b) {
  const auto order = CollateFileNames(state, upcase, a, b);
  if (!order) return GaveUp("$UpCase does not read");
  return *order;
}

// A key must follow the one before it (or the parent's lower bound) and stay below the
// parent's upper bound.
Status CheckKeyOrder(NtfsReaderState& state, UpcaseTable& upcase, const Key& previous, Bytes key,
                     const Key& upper) {
  if (!previous.empty()) {
    auto order = Collate(state, upcase, previous, key);
    if (!order) return std::move(order).takeError();
    if (*order >= 0) return GaveUp("keys out of order");
  }
  if (!upper.empty()) {
    auto order = Collate(state, upcase, key, upper);
    if (!order) return std::move(order).takeError();
    if (*order >= 0) return GaveUp("a key beyond its parent's");
  }
  return Ok();
}

// One node, from its header to the end of its buffer, walked up to the first key not below the
// name; every entry walked is checked.
Result<Step> WalkNode(NtfsReaderState& state, UpcaseTable& upcase, Bytes node, Bytes target,
                      const Key& lower, const Key& upper) {
  auto header = CheckNodeHeader(node);
  if (!header) return std::move(header).takeError();
  Key previous = lower;
  for (std::uint64_t pos = header->firstEntry;; ) {
    auto e = CheckEntry(node, pos, *header);
    if (!e) return std::move(e).takeError();
    if (e->last) return Step{std::nullopt, e->child, previous, upper};
    if (auto ordered = CheckKeyOrder(state, upcase, previous, e->key, upper); !ordered)
      return ordered.error();
    auto order = Collate(state, upcase, target, e->key);
    if (!order) return std::move(order).takeError();
    if (*order == 0) return Step{e->record, std::nullopt, {}, {}};
    if (*order < 0) return Step{std::nullopt, e->child, previous, Key(e->key.begin(), e->key.end())};
    previous.assign(e->key.begin(), e->key.end());
    pos += e->length;
  }
}

// What the descent needs of the root directory, each part checked.
struct Descent {
  Key target;
  AttributeSlot rootValue, bitmap;
  std::uint32_t blockBytes = 0;
  std::uint64_t vcnBytes = 0;   // sub-node VCNs count these
  std::uint64_t limit = 0;      // bytes of the allocation that hold blocks
  std::optional<Stream> allocation;
  std::optional<UpcaseTable> upcase;
};

// The name as UTF-16 units; a byte of 0x80 or more matches no unit and is never descended for.
Result<Key> TargetUnits(std::string_view name) {
  Key target;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) return GaveUp("a name byte no unit matches");
    target.push_back(byte);
    target.push_back(0);
  }
  if (target.empty()) return GaveUp("an empty name");
  return target;
}

Status CheckRootValue(Descent& d) {
  const Bytes value = Bytes(*d.rootValue.buffer).first(static_cast<std::size_t>(d.rootValue.size));
  const auto indexedType = bytes::LoadU32(value, L::index_root::kIndexedType);
  const auto collation = bytes::LoadU32(value, L::index_root::kCollation);
  const auto blockBytes = bytes::LoadU32(value, L::index_root::kBlockBytes);
  if (value.size() < L::index_root::kNode || indexedType != L::attr::kTypeFileName ||
      collation != L::index_root::kCollationFileName)
    return GaveUp("the root is not a file-name index");
  if (!blockBytes || *blockBytes == 0 || *blockBytes % L::kSectorBytes != 0 || *blockBytes > kMaxBlockBytes)
    return GaveUp("index blocks of " + std::to_string(blockBytes.value_or(0)) + " bytes");
  d.blockBytes = *blockBytes;
  return Ok();
}

Status OpenDescent(NtfsReaderState& state, const ParsedRecord& root, std::string_view name,
                   RecordBuffer scratch, Descent& d) {
  // A root node alone is searched as fast by the scan.
  if (!root.indexRoot || !root.indexAllocation || !root.bitmap) return GaveUp("no index blocks");
  auto target = TargetUnits(name);
  if (!target) return std::move(target).takeError();
  d.target = std::move(*target);
  if (auto loaded = LoadAttribute(state, *root.indexRoot, d.rootValue); !loaded) return loaded;
  if (auto checked = CheckRootValue(d); !checked) return checked;
  d.upcase = UpcaseTable::Open(state, scratch);
  if (!d.upcase) return GaveUp("no $UpCase of 128 KiB");
  if (auto loaded = LoadAttribute(state, *root.bitmap, d.bitmap); !loaded) return loaded;
  auto allocation = OpenStream(state, root.indexAllocation->bytes, root.allocationExtents);
  if (!allocation) return std::move(allocation).takeError();
  d.limit = std::min(allocation->dataSize, allocation->initializedSize);
  d.allocation = std::move(*allocation);
  // Sub-node VCNs count clusters, or 512-byte units when a block is smaller than a cluster.
  d.vcnBytes = d.blockBytes >= state.clusterSize ? state.clusterSize : L::kSectorBytes;
  return Ok();
}

// The block a sub-node VCN names, if it may be read: in the allocation, in use, not yet seen.
Result<std::uint64_t> BlockOf(const Descent& d, std::uint64_t vcn, std::vector<std::uint64_t>& visited) {
  if (visited.size() >= kMaxDepth) return GaveUp("a tree deeper than any directory's");
  const std::string named = "sub-node VCN " + std::to_string(vcn);
  if (vcn >= (std::uint64_t{1} << 40)) return GaveUp(named + " out of range");
  const std::uint64_t offset = vcn * d.vcnBytes;
  if (offset % d.blockBytes != 0 || offset > d.limit || d.limit - offset < d.blockBytes)
    return GaveUp(named + " out of range");
  const std::uint64_t number = offset / d.blockBytes;
  if (!InUse(d.bitmap, number)) return GaveUp("INDX block " + std::to_string(number) + "'s bitmap bit is clear");
  if (std::find(visited.begin(), visited.end(), number) != visited.end())
    return GaveUp("INDX block " + std::to_string(number) + " visited twice");
  visited.push_back(number);
  return number;
}

// Reads block `number` (VCN `vcn`) and checks it is that block, whole: the node it holds.
Result<Bytes> ReadBlock(NtfsReaderState& state, const Descent& d, std::uint64_t vcn,
                        std::uint64_t number, std::vector<std::uint8_t>& block) {
  if (auto read = ReadStream(state, *d.allocation, number * d.blockBytes, block); !read) return read.error();
  const Bytes b(block);
  if (bytes::LoadU32(b, L::indx::kSignature) != L::indx::kSignatureValue ||
      bytes::LoadU16(b, L::indx::kUsaCount) != d.blockBytes / L::kSectorBytes + 1 ||
      ApplyUpdateSequence(block) != 0 || bytes::LoadU64(b, L::indx::kVcn) != vcn)
    return GaveUp("INDX block " + std::to_string(number) + " is damaged");
  return b.subspan(L::indx::kNode);
}

}  // namespace

Result<std::uint64_t> DescendRootIndex(NtfsReaderState& state, const ParsedRecord& root,
                                       std::string_view name, RecordBuffer scratch,
                                       std::vector<std::uint64_t>* path) {
  Descent d;
  if (auto opened = OpenDescent(state, root, name.substr(0, name.find('\0')), scratch, d); !opened)
    return opened.error();
  std::vector<std::uint8_t> block(d.blockBytes);
  std::vector<std::uint64_t> visited;
  Bytes node = Bytes(*d.rootValue.buffer).first(static_cast<std::size_t>(d.rootValue.size)).subspan(L::index_root::kNode);
  Key lower, upper;
  for (;;) {
    auto step = WalkNode(state, *d.upcase, node, d.target, lower, upper);
    if (!step) return std::move(step).takeError();
    if (step->record) return *step->record;
    if (!step->child) return Fail(Errc::kAbsent, kDescent, "the descent does not find the name");
    auto number = BlockOf(d, *step->child, visited);
    if (!number) return std::move(number).takeError();
    if (path) path->push_back(*number);
    auto read = ReadBlock(state, d, *step->child, *number, block);
    if (!read) return std::move(read).takeError();
    node = *read;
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
