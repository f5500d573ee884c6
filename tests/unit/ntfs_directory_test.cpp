// The upper half of the raw reader: the root directory's index and the file's data.
#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "base/result.h"
#include "ntfs/directory.h"
#include "ntfs/reader.h"
#include "ntfs_test_support.h"

namespace dravik::testing {
namespace {

using testing::IndexBlockSpec;
using testing::IndexEntrySpec;
using testing::NtfsImageBuilder;

constexpr char kName[] = "znkxd.ini";

std::vector<IndexEntrySpec> Fillers(int from, int count) {
  std::vector<IndexEntrySpec> out;
  for (int i = from; i < from + count; ++i) {
    std::u16string name = u"file";
    for (char c : std::to_string(i)) name.push_back(static_cast<char16_t>(c));
    out.push_back({static_cast<std::uint64_t>(6), name + u".txt"});
  }
  return out;
}

// The file's record is 16; its root entry is moved into block `block` among `blocks` blocks of
// fillers (or stays in the root node when `block` is negative).
struct Volume {
  explicit Volume(std::uint32_t clusterBytes = 4096) : b(clusterBytes, 63) {}
  std::uint64_t AddSettings(const ByteVector& contents, bool resident = true) {
    const std::uint64_t n = b.AddFile(u"znkxd.ini", contents, resident);
    b.AddFile(u"other.txt", Bytes("other"), true, 6);
    return n;
  }
  void Spread(int blocks, int block) {
    std::vector<IndexEntrySpec> named = b.root.rootEntries;
    b.root.rootEntries = Fillers(0, 3);
    for (int k = 0; k < blocks; ++k) {
      IndexBlockSpec filled;
      filled.entries = Fillers(100 * (k + 1), 30);
      if (k == block) filled.entries.insert(filled.entries.begin() + 10, named.begin(), named.end());
      b.root.blocks.push_back(filled);
    }
    if (block < 0) b.root.rootEntries.insert(b.root.rootEntries.end(), named.begin(), named.end());
  }
  ByteVector Build() { return b.Build(); }
  NtfsImageBuilder b;
};

std::optional<ByteVector> ReadFrom(ByteVector disk, std::string_view name = kName) {
  ReaderRig rig;
  rig.disk(std::move(disk));
  return rig.read(0, name);
}

TEST(NtfsReadFile, ResidentNonResidentAndEmptyFiles) {
  struct Case {
    const char* what;
    ByteVector contents;
    bool resident;
    std::uint32_t clusterBytes;
  };
  const std::vector<Case> cases = {
      {"resident", Bytes("[KXD]\r\nPartition=XPE\r\n"), true, 4096},
      {"non-resident, trimmed to its size", Pattern(3 * 4096 + 17), false, 4096},
      {"non-resident on 512-byte clusters", Pattern(5000), false, 512},
      {"non-resident on 32 KiB clusters", Pattern(40000), false, 32768},
      {"empty", {}, true, 4096},
  };
  for (const auto& c : cases) {
    Volume v(c.clusterBytes);
    v.AddSettings(c.contents, c.resident);
    v.Spread(3, 2);
    const auto got = ReadFrom(v.Build());
    ASSERT_TRUE(got.has_value()) << c.what;
    EXPECT_EQ(*got, c.contents) << c.what;
  }
}

TEST(NtfsReadFile, ReadsExactlyWhatTheAlgorithmAsksFor) {
  Volume v;
  v.AddSettings(Pattern(5000), false);
  v.Spread(1, 0);
  ReaderRig rig;
  rig.disk(v.Build());
  ASSERT_TRUE(rig.read(0, kName));
  // Clusters: the file's data at 1-2, other.txt is resident, the index allocation at 3, the
  // $MFT (17 records) from 4.
  const std::uint64_t p = 63 * 512, mft = p + 4 * 4096;
  EXPECT_EQ(rig.devices.reads, (std::vector<DiskRead>{
                                   {0, 512},               // MBR
                                   {p, 512},               // boot sector
                                   {mft, 1024},            // record 0
                                   {mft + 5 * 1024, 1024}, // record 5 through the window
                                   {mft, 1024},            // record 0 again, for $UpCase
                                   {mft + 10 * 1024, 1024},  // record 10: no $UpCase, no descent
                                   {p + 3 * 4096, 4096},   // the whole index allocation
                                   {mft, 1024},            // record 0 again
                                   {mft + 16 * 1024, 1024},
                                   {p + 1 * 4096, 8192},   // the data, whole clusters
                               }));
}

// The blocks come off the disk as the scan reaches them, one and then twice as many at a time,
// and the scan stops at the block that holds the name: the blocks after it are never read.
TEST(NtfsReadFile, BlocksAreReadInTurnUntilTheMatch) {
  Volume v;
  v.AddSettings(Bytes("data"));
  v.Spread(6, 2);
  ReaderRig rig;
  rig.disk(v.Build());
  ASSERT_EQ(rig.read(0, kName), Bytes("data"));
  const auto& reads = rig.devices.reads;
  // MBR, boot sector, record 0, record 5's window, record 0 and 10 (the volume has no $UpCase:
  // no descent), then the index allocation.
  ASSERT_EQ(reads.size(), 10u);
  const std::uint64_t allocation = reads[6].offset;
  EXPECT_EQ(reads[6], (DiskRead{allocation, 4096}));             // block 0
  EXPECT_EQ(reads[7], (DiskRead{allocation + 4096, 2 * 4096}));  // blocks 1 and 2: the match
  EXPECT_EQ(reads[8].offset, reads[2].offset);                   // record 0 again, for the file
}

// Two entries of the name (a damaged index), each naming a record called so in the root: the
// one in the block that lies first in the allocation wins, as in a scan of every block,
// whatever the collation order says.
TEST(NtfsReadFile, TheFirstMatchInAllocationOrderWins) {
  Volume v;
  v.AddSettings(Bytes("later block"));  // record 16
  v.Spread(5, 3);
  v.b.AddFile(u"znkxd.ini", Bytes("earlier block"), true, 30);
  v.b.root.rootEntries.pop_back();
  v.b.root.blocks[1].entries.push_back({30, u"znkxd.ini"});
  EXPECT_EQ(ReadFrom(v.Build()), Bytes("earlier block"));
}

// An entry of the name whose record is another file's (a damaged record number): that file's
// bytes are no answer, and the read cannot tell where the file is.
TEST(NtfsReadFile, AnEntryNamingAnotherFilesRecordIsNoAnswer) {
  Volume v;
  v.AddSettings(Bytes("data"));  // record 16
  v.Spread(3, 1);
  v.b.AddFile(u"decoy.txt", Bytes("another file"), true, 30);
  for (auto& e : v.b.root.blocks[1].entries)
    if (e.name == u"znkxd.ini") e.record = 30;
  ReaderRig rig;
  rig.disk(v.Build());
  const auto got = ntfs::ReadRootFile(rig.devices, rig.lib.lib->positioning, 0, 0, kName);
  ASSERT_FALSE(got.ok());
  EXPECT_FALSE(got.error().absent());
  EXPECT_NE(got.error().message.find("names record 30"), std::string::npos) << got.error().message;
}

TEST(NtfsReadFile, NamesAreComparedExactly) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"znkxd.ini", true}, {"ZNKXD.INI", false}, {"Znkxd.ini", false}, {"znkxd.in", false},
      {"znkxd.ini2", false}, {"", false}, {std::string("znkxd.ini\0x", 11), true},
  };
  Volume v;
  v.AddSettings(Bytes("data"));
  v.Spread(4, 3);
  const ByteVector disk = v.Build();
  for (const auto& [name, found] : cases) EXPECT_EQ(ReadFrom(disk, name).has_value(), found) << name;
}

TEST(NtfsReadFile, UnitsWithAHighByteNeverMatchANameByte) {
  // U+017A's low byte is 'z': only a unit whose high byte is 0 matches.
  Volume v;
  v.b.AddFile(u"\u017Ankxd.ini", Bytes("impostor"), true);
  EXPECT_FALSE(ReadFrom(v.Build()));

  Volume both;
  both.b.AddFile(u"\u017Ankxd.ini", Bytes("impostor"), true);
  both.b.AddFile(u"znkxd.ini", Bytes("real"), true);
  EXPECT_EQ(ReadFrom(both.Build()), Bytes("real"));

  Volume latin;  // a name byte of 0x80 or more matches nothing
  latin.b.AddFile(u"caf\u00e9.ini", Bytes("x"), true);
  EXPECT_FALSE(ReadFrom(latin.Build(), "caf\xe9.ini"));
}

// Block `block` holds its entries as built but for the first entry's length.
void BreakFirstEntry(Volume& v, std::size_t block, std::uint16_t length) {
  ByteVector node = testing::IndexNode(v.b.root.blocks[block].entries);
  node[0x10 + 8] = static_cast<std::uint8_t>(length);
  node[0x10 + 9] = static_cast<std::uint8_t>(length >> 8);
  v.b.root.blocks[block].raw = testing::IndxBlockRaw(node, 4096, block);
}

TEST(NtfsReadFile, OnlyInUseWellFormedBlocksThatTheBitmapCoversAreSearched) {
  struct Case {
    const char* what;
    std::function<void(Volume&)> edit;
    bool found;
  };
  const std::vector<Case> cases = {
      {"in use", [](Volume&) {}, true},
      {"marked free", [](Volume& v) { v.b.root.blocks[2].inUse = false; }, false},
      {"no bitmap", [](Volume& v) { v.b.root.bitmap = false; }, false},
      {"bitmap of one byte covers blocks 0 to 7",
       [](Volume& v) { v.b.root.bitmapValue = ByteVector{0xFF}; }, true},
      {"bitmap too short for block 9",
       [](Volume& v) {
         v.b.root.blocks.resize(10);
         std::swap(v.b.root.blocks[2], v.b.root.blocks[9]);
         v.b.root.bitmapValue = ByteVector{0xFF};
       },
       false},
      {"fails its update sequence", [](Volume& v) { v.b.root.blocks[2].breakUpdateSequence = true; }, false},
      {"a broken block before it", [](Volume& v) { v.b.root.blocks[1].breakUpdateSequence = true; }, true},
      {"an entry of length 0 in a block before it", [](Volume& v) { BreakFirstEntry(v, 1, 0); }, true},
      {"an entry of length 8 in a block before it", [](Volume& v) { BreakFirstEntry(v, 1, 8); }, true},
      {"an entry of length 0xFFFF in a block before it", [](Volume& v) { BreakFirstEntry(v, 1, 0xFFFF); }, true},
      {"an entry of length 0 in its own block", [](Volume& v) { BreakFirstEntry(v, 2, 0); }, false},
      {"no INDX signature",
       [](Volume& v) {
         v.b.root.blocks[2].raw = testing::IndxBlock(v.b.root.blocks[2].entries, 4096, 2);
         (*v.b.root.blocks[2].raw)[0] = 'i';
       },
       false},
  };
  for (const auto& c : cases) {
    Volume v;
    v.AddSettings(Bytes("data"));
    v.Spread(4, 2);
    c.edit(v);
    EXPECT_EQ(ReadFrom(v.Build()).has_value(), c.found) << c.what;
  }
}

TEST(NtfsReadFile, RecordNumbersBeyond32BitsAreReached) {
  NtfsImageBuilder b(4096, 63);
  const std::uint64_t n = (std::uint64_t{1} << 32) + 6;
  // Records 0 to 15 in 4 clusters, a sparse hole, then the cluster that holds record n.
  const std::uint64_t low = b.Allocate(4);
  const std::uint64_t high = b.Allocate(1);
  const std::uint64_t vcnOfN = n * 1024 / 4096;
  b.mftRuns = {{4, low}, {vcnOfN - 4, std::nullopt}, {1, high}};
  b.AddFile(u"znkxd.ini", Bytes("far away"), true, n);
  EXPECT_EQ(ReadFrom(b.Build()), Bytes("far away"));
}

TEST(NtfsReadFile, EntryWithRecordNumberZeroIsNotFound) {
  Volume v;
  v.b.root.rootEntries.push_back({0, u"znkxd.ini"});
  v.b.AddFile(u"other.txt", Bytes("x"), true);
  EXPECT_FALSE(ReadFrom(v.Build()));
}

TEST(NtfsReadFile, DirectoryNamedLikeTheFileHasNoData) {
  Volume v;
  v.b.records[20] = testing::FileRecord(
      {testing::ResidentAttribute(0x90, testing::IndexRootValue({}, 4096), u"$I30")}, true);
  v.b.root.rootEntries.push_back({20, u"znkxd.ini"});
  EXPECT_FALSE(ReadFrom(v.Build()));
}

TEST(NtfsReadFile, FoundRecordFailingItsSecondSectorCheckFails) {
  Volume v;
  const std::uint64_t n = v.AddSettings(Bytes("data"));
  v.b.records[n][1022] ^= 0x01;
  EXPECT_FALSE(ReadFrom(v.Build()));
}

TEST(NtfsReadFile, NamedStreamsDoNotReplaceTheFilesData) {
  Volume v;
  v.b.records[16] = testing::FileRecord({testing::FileNameAttribute(u"znkxd.ini"),
                                         testing::ResidentAttribute(0x80, Bytes("contents")),
                                         testing::ResidentAttribute(0x80, Bytes("[ZoneTransfer]"), u"Zone.Identifier")});
  v.b.root.rootEntries.push_back({16, u"znkxd.ini"});
  EXPECT_EQ(ReadFrom(v.Build()), Bytes("contents"));
}

// Root nodes edited byte for byte; the node header sits at 0x10 of the index root value.
TEST(NtfsSearchIndexNode, EntriesAndCountsPastTheNodeFailTheRead) {
  const std::vector<IndexEntrySpec> entries{{16, u"a.txt"}, {17, u"znkxd.ini"}};
  const ByteVector node = testing::IndexNode(entries);
  auto put = [](ByteVector& b, std::size_t at, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  struct Case {
    const char* what;
    std::function<void(ByteVector&)> edit;
    std::optional<std::uint64_t> expected;
  };
  const std::size_t e0 = 0x10;  // first entry
  const std::vector<Case> cases = {
      {"as built", [](ByteVector&) {}, 17},
      {"count past the node", [&](ByteVector& n) { put(n, 4, static_cast<std::uint32_t>(n.size() + 8), 4); }, std::nullopt},
      {"negative count", [&](ByteVector& n) { put(n, 4, 0xFFFFFFF0u, 4); }, std::nullopt},
      {"first entry past the count", [&](ByteVector& n) { put(n, 0, static_cast<std::uint32_t>(n.size() + 1), 4); }, std::nullopt},
      {"entry length 0", [&](ByteVector& n) { put(n, e0 + 8, 0, 2); }, std::nullopt},
      {"entry length past the node", [&](ByteVector& n) { put(n, e0 + 8, 0x400, 2); }, std::nullopt},
      {"name past the entry", [&](ByteVector& n) { put(n, e0 + 0x50, 200, 1); }, std::nullopt},
      {"last-entry flag on the first entry", [&](ByteVector& n) { put(n, e0 + 0x0C, 2, 4); }, 0},
      {"count ends before the file's entry", [&](ByteVector& n) { put(n, 4, 0x10 + 0x68, 4); }, 0},
  };
  for (const auto& c : cases) {
    ByteVector n = node;
    c.edit(n);
    EXPECT_EQ(ntfs::SearchIndexNode(n, kName), c.expected) << c.what;
  }
}

TEST(NtfsSearchIndexNode, MalformedRootNodeFailsTheWholeRead) {
  NtfsImageBuilder b(4096, 63);
  b.AddFile(u"znkxd.ini", Bytes("data"), true);
  ByteVector value = testing::IndexRootValue({{6, u"a.txt"}, {16, u"znkxd.ini"}}, 4096);
  EXPECT_EQ(ntfs::SearchIndexNode(std::span<const std::uint8_t>(value).subspan(0x10), kName), 16u);
  value[0x10 + 0x10 + 8] = 0;  // the first entry's length
  b.records[5] = testing::FileRecord({testing::ResidentAttribute(0x90, value, u"$I30")}, true);
  EXPECT_FALSE(ReadFrom(b.Build()));
}

// A root whose B-tree is two levels deep below the root node, over a $UpCase:
//   root node: file5 -> block 0; last -> block 1
//   block 0 (leaf): file1 .. file4
//   block 1: m.txt -> block 2; last -> block 3
//   block 2 (leaf): g.txt          block 3 (leaf): other.txt, znkxd.ini
// Blocks 4 to 7 are fillers the descent never needs.
// Sub-node VCNs count clusters, or 512-byte units when a block is smaller than a cluster.
struct Tree {
  explicit Tree(std::uint32_t clusterBytes = 4096, std::uint32_t blockBytes = 4096) : b(clusterBytes, 63) {
    const std::uint64_t perBlock = blockBytes / (blockBytes >= clusterBytes ? clusterBytes : 512);
    b.upcase = true;
    b.root.blockBytes = blockBytes;
    b.AddFile(u"znkxd.ini", Bytes("data"), true);  // record 16
    b.AddFile(u"other.txt", Bytes("other"), true, 6);
    b.root.rootEntries = {{6, u"file5", 0}};
    b.root.rootLastChild = 1 * perBlock;
    b.root.blocks.resize(8);
    b.root.blocks[0].entries = {{6, u"file1"}, {6, u"file2"}, {6, u"file3"}, {6, u"file4"}};
    b.root.blocks[1].entries = {{6, u"m.txt", 2 * perBlock}};
    b.root.blocks[1].lastChild = 3 * perBlock;
    b.root.blocks[2].entries = {{6, u"g.txt"}};
    b.root.blocks[3].entries = {{6, u"other.txt"}, {16, u"znkxd.ini"}};
    for (int k = 4; k < 8; ++k) b.root.blocks[static_cast<std::size_t>(k)].entries = Fillers(100 * k, static_cast<int>(blockBytes / 256));
  }
  NtfsImageBuilder b;
};

// The descent's answer on disk 0 of `rig`, or why it gave none; `path` gets the blocks visited.
dravik::Result<std::uint64_t> Descend(ReaderRig& rig, std::string_view name,
                                    std::vector<std::uint64_t>* path = nullptr) {
  ntfs::NtfsReaderState state(rig.devices, rig.lib.lib->positioning);
  std::array<std::uint8_t, ntfs::kBootSectorBytes> boot{};
  std::array<std::uint8_t, ntfs::kMaxRecordBytes> record{}, scratch{};
  EXPECT_TRUE(ntfs::OpenPartition(state));
  EXPECT_TRUE(ntfs::ReadBootSector(state, boot));
  auto root = ntfs::ReadMftRecord(state, 5, record);
  if (!root) return std::move(root).takeError();
  auto found = ntfs::DescendRootIndex(state, *root, name, scratch, path);
  ntfs::ClosePartition(state);
  return found;
}

// Blocks of a cluster, of two clusters, and of a quarter cluster.
class DescentGeometry : public ::testing::TestWithParam<std::pair<std::uint32_t, std::uint32_t>> {};

TEST_P(DescentGeometry, ReadsOnlyTheBlocksOnItsPath) {
  const auto [clusterBytes, blockBytes] = GetParam();
  Tree t(clusterBytes, blockBytes);
  ReaderRig rig;
  rig.disk(t.b.Build());
  std::vector<std::uint64_t> path;
  const auto found = Descend(rig, kName, &path);
  ASSERT_TRUE(found.ok()) << found.error().message;
  EXPECT_EQ(*found, 16u);
  EXPECT_EQ(path, (std::vector<std::uint64_t>{1, 3}));
  for (const char* other : {"file3", "g.txt", "m.txt", "file5"}) {
    const auto got = Descend(rig, other);
    EXPECT_TRUE(got.ok() && *got == 6u) << other;
  }
  for (const char* absent : {"a", "file45", "h.txt", "zzz", "ZNKXD.INI"}) {
    const auto got = Descend(rig, absent);
    ASSERT_FALSE(got.ok()) << absent;
    EXPECT_TRUE(got.error().absent()) << absent << ": " << got.error().message;
  }
  // The whole read: MBR, boot sector, record 0 and 5, record 0 and 10, one sector of $UpCase
  // (the units of ASCII names), blocks 1 and 3, record 0 and the file's record.
  ASSERT_EQ(rig.read(0, kName), Bytes("data"));
  const auto& reads = rig.devices.reads;
  ASSERT_EQ(reads.size(), 11u);
  EXPECT_EQ(reads[6].length, 512u);
  EXPECT_EQ(reads[7].length, blockBytes);
  EXPECT_EQ(reads[8].length, blockBytes);
  EXPECT_EQ(reads[8].offset - reads[7].offset, 2u * blockBytes);
}

INSTANTIATE_TEST_SUITE_P(ClusterAndBlockBytes, DescentGeometry,
                         ::testing::Values(std::pair{4096u, 4096u}, std::pair{512u, 1024u},
                                           std::pair{4096u, 1024u}));

// Damaged trees whose sub-node VCNs go round or down without end: the descent stops (a block
// seen again, the depth cap) and the scan of every block finds the name all the same.
TEST(NtfsDescent, CyclesAndEndlessChainsEndInTheScansAnswer) {
  struct Case {
    const char* what;
    const char* reason;
    std::function<void(NtfsImageBuilder&)> edit;
  };
  const std::vector<Case> cases = {
      {"a block naming itself", "visited twice", [](NtfsImageBuilder& b) { b.root.blocks[1].lastChild = 1; }},
      {"two blocks naming each other", "visited twice",
       [](NtfsImageBuilder& b) {
         b.root.blocks[1].lastChild = 4;
         b.root.blocks[4].entries.clear();
         b.root.blocks[4].lastChild = 1;
       }},
      {"the root node named by a block", "out of range",
       [](NtfsImageBuilder& b) { b.root.blocks[1].lastChild = 0xFFFFFFFFFFull; }},
      {"a chain of 40 blocks", "deeper",
       [](NtfsImageBuilder& b) {
         b.root.rootEntries.clear();
         b.root.rootLastChild = 0;
         b.root.blocks.resize(41);
         for (std::size_t k = 0; k < 40; ++k) {
           b.root.blocks[k].entries.clear();
           b.root.blocks[k].lastChild = k + 1;
         }
         b.root.blocks[40].entries = {{16, u"znkxd.ini"}};
         b.root.blocks[40].lastChild.reset();
       }},
  };
  for (const auto& c : cases) {
    Tree t;
    c.edit(t.b);
    ReaderRig rig;
    rig.disk(t.b.Build());
    const auto got = Descend(rig, kName);
    ASSERT_FALSE(got.ok()) << c.what;
    EXPECT_NE(got.error().message.find(c.reason), std::string::npos) << c.what << ": " << got.error().message;
    EXPECT_EQ(rig.read(0, kName), Bytes("data")) << c.what;
  }
}

// The entry the descent finds is taken only when the file's record names it in the root: a
// record whose $FILE_NAME says another name, or another parent, leaves it to the scan, which
// finds the entry in allocation order.
TEST(NtfsDescent, TheFoundRecordMustNameItselfInTheRoot) {
  Tree t;
  t.b.AddFile(u"decoy.txt", Bytes("decoy"), true, 30);
  t.b.root.rootEntries.pop_back();                // the decoy's own entry: not needed
  t.b.root.blocks[3].entries[1].record = 30;      // znkxd.ini -> the decoy's record
  t.b.root.blocks[2].entries.push_back({16, u"znkxd.ini"});  // off the descent's path
  ReaderRig rig;
  rig.disk(t.b.Build());
  const auto found = Descend(rig, kName);
  ASSERT_TRUE(found.ok()) << found.error().message;
  EXPECT_EQ(*found, 30u);
  EXPECT_EQ(rig.read(0, kName), Bytes("data"));  // the scan's: block 2 comes first
}

}  // namespace
}  // namespace dravik::testing
