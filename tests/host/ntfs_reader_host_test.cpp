// The raw NTFS reader against volumes made by mkntfs and filled by ntfscp, in partitions of
// sfdisk-made disks read through the host build's raw devices. Every file it returns is checked
// byte for byte against what ntfscat reads from the same volume.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "disk_support.h"
#include "ntfs/directory.h"
#include "ntfs/layout.h"
#include "bytes/le.h"
#include "ntfs/ntfs.h"
#include "ntfs/reader.h"
#include "ntfs_support.h"
#include "recording_devices.h"
#include "base/result.h"

namespace dravik::hosttest {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> Read(HostDiskLibrary& host, int index, const std::string& name) {
  const auto bytes = ntfs::ReadNtfsFile(*host.lib, 0, index, name);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

// The reader finds `name` and returns exactly what ntfscat reads.
void ExpectSameAsNtfscat(HostDiskLibrary& host, int index, const fs::path& volume,
                         const std::string& name) {
  const auto expected = Cat(volume, name);
  ASSERT_TRUE(expected.has_value()) << "ntfscat does not find " << name;
  const auto got = Read(host, index, name);
  ASSERT_TRUE(got.has_value()) << name << " not found by the reader";
  EXPECT_EQ(got->size(), expected->size()) << name;
  EXPECT_TRUE(*got == *expected) << name << " differs from ntfscat's bytes";
}

// The disk of `slots` in `dir`, and a library whose \\.\PhysicalDrive0 it is; null when the
// disk could not be made.
std::unique_ptr<HostDiskLibrary> OnDisk(const ScratchDir& dir, const std::vector<Slot>& slots) {
  const fs::path disk = dir.path / "disk.img";
  MakeNtfsDisk(disk, slots);
  if (::testing::Test::HasFatalFailure()) return nullptr;
  return std::make_unique<HostDiskLibrary>(disk);
}

const std::string kSettings =
    "[XPE]\r\nPartition=2\r\nImage=xpe.wim\r\nVersion=1.00.1709\r\n";

// The resident settings file, a non-resident one of several clusters whose size is not a whole
// number of them, and an empty one, on each cluster size in the reader's range.
class ClusterSizes : public ::testing::TestWithParam<int> {};

TEST_P(ClusterSizes, ResidentNonResidentAndEmptyFilesMatchNtfscat) {
  const int cluster = GetParam();
  ScratchDir dir;
  const fs::path volume = dir.path / "volume.img";
  MakeVolume(volume, cluster);
  CopyIn(volume, "znkxd.ini", kSettings);
  CopyIn(volume, "large.ini", RandomBytes(static_cast<std::size_t>(3 * cluster + 123), 7));
  CopyIn(volume, "empty.ini", "");
  ASSERT_TRUE(DataLayoutOf(volume, "znkxd.ini").resident);
  ASSERT_FALSE(DataLayoutOf(volume, "large.ini").resident);
  auto host = OnDisk(dir, {{volume}});
  if (!host) return;
  for (const char* name : {"znkxd.ini", "large.ini", "empty.ini"})
    ExpectSameAsNtfscat(*host, 0, volume, name);
  const auto empty = Read(*host, 0, "empty.ini");
  ASSERT_TRUE(empty.has_value());  // found, of size 0: not the same as absent
  EXPECT_TRUE(empty->empty());
  // mkntfs's own directory in the root has no data of its own.
  EXPECT_FALSE(Read(*host, 0, "$Extend").has_value());
  EXPECT_FALSE(Read(*host, 0, "missing.ini").has_value());
}

INSTANTIATE_TEST_SUITE_P(Bytes, ClusterSizes, ::testing::Values(512, 4096, 32768));

// Every geometry mkntfs makes, on a disk of 512-byte sectors: the volume's sectors of 512 to
// 4 096 bytes, clusters to 2 MiB, records of 1 024 to 4 096 bytes (a record is one cluster
// when the cluster is larger than 1 KiB and the sector is 4 KiB).
TEST(HostNtfs, EveryGeometryMkntfsMakesIsRead) {
  struct Geometry {
    int sectorBytes, clusterBytes, mebibytes;
  };
  for (const Geometry g : {Geometry{512, 65536, 8}, Geometry{512, 131072, 8}, Geometry{512, 1 << 20, 32},
                           Geometry{512, 2 << 20, 64}, Geometry{1024, 4096, 4}, Geometry{2048, 8192, 4},
                           Geometry{4096, 4096, 4}, Geometry{4096, 65536, 8}}) {
    ScratchDir dir;
    const fs::path volume = dir.path / "volume.img";
    MakeVolume(volume, g.clusterBytes, g.mebibytes, g.sectorBytes);
    CopyIn(volume, "znkxd.ini", kSettings);
    CopyIn(volume, "image.bin", RandomBytes(300000, 41));
    auto host = OnDisk(dir, {{volume}});
    if (!host) return;
    SCOPED_TRACE(std::to_string(g.sectorBytes) + "-byte sectors, clusters of " + std::to_string(g.clusterBytes));
    ExpectSameAsNtfscat(*host, 0, volume, "znkxd.ini");
    ExpectSameAsNtfscat(*host, 0, volume, "image.bin");
  }
}

// Entry 0 and entry 3 hold NTFS volumes, entry 1 is empty and entry 2 holds a FAT file system
// (whose boot sector has a cluster size, so only record 0's signature tells it apart).
TEST(HostNtfs, EachTableEntryIsReadOnItsOwn) {
  ScratchDir dir;
  const fs::path first = dir.path / "first.img", last = dir.path / "last.img",
                 fat = dir.path / "fat.img";
  MakeVolume(first, 4096);
  MakeVolume(last, 512);
  CopyIn(first, "znkxd.ini", "[first]\r\n");
  CopyIn(last, "znkxd.ini", "[last]\r\n" + RandomBytes(2000, 3));
  std::ofstream(fat, std::ios::binary).close();
  fs::resize_file(fat, 2u << 20);
  ASSERT_EQ(Shell(Tool("mkfs.fat") + " -s 4 '" + fat.string() + "' >/dev/null"), 0);
  auto host = OnDisk(dir, {{first}, {}, {fat, 0x06}, {last}});
  if (!host) return;
  ExpectSameAsNtfscat(*host, 0, first, "znkxd.ini");
  ExpectSameAsNtfscat(*host, 3, last, "znkxd.ini");
  for (int index : {1, 2, 4, -1})
    EXPECT_FALSE(Read(*host, index, "znkxd.ini").has_value()) << "index " << index;
}

// Thousands of root entries: the names live in INDX blocks below the index root, on each
// cluster size (index blocks of 4096 bytes span several small clusters, or share a large one).
class LargeRoot : public ::testing::TestWithParam<int> {};

TEST_P(LargeRoot, NamesDeepInTheIndexAreFound) {
  ScratchDir dir;
  const fs::path volume = dir.path / "volume.img";
  MakeVolume(volume, GetParam(), 8);
  std::vector<std::string> names;
  for (int i = 0; i < 1500; ++i) names.push_back("a" + std::to_string(10000 + i) + ".ini");
  for (int i = 0; i < 1500; ++i) names.push_back("zz" + std::to_string(10000 + i) + ".ini");
  CreateInRoot(volume, names);
  CopyIn(volume, "aaa-first.ini", "first\r\n");
  CopyIn(volume, "znkxd.ini", kSettings);
  CopyIn(volume, "zzz-last.ini", RandomBytes(9000, 11));
  auto host = OnDisk(dir, {{volume}});
  if (!host) return;

  {
    // The fixture is what it claims: the name is not in the root node, and the index
    // allocation holds many blocks.
    ntfs::NtfsReaderState state(*host->devices, host->lib->positioning);
    std::array<std::uint8_t, ntfs::kBootSectorBytes> boot{};
    std::array<std::uint8_t, ntfs::kRecordBytes> record{};
    ASSERT_TRUE(ntfs::OpenPartition(state));
    ASSERT_TRUE(ntfs::ReadBootSector(state, boot));
    const auto parsed = ntfs::ReadMftRecord(state, 5, record);
    ASSERT_TRUE(parsed && parsed->indexRoot && parsed->indexAllocation);
    ASSERT_TRUE(ntfs::LoadAttribute(state, *parsed->indexRoot, state.indexRoot));
    const auto allocation = ntfs::OpenStream(state, parsed->indexAllocation->bytes);
    ASSERT_TRUE(allocation.ok());
    const std::span<const std::uint8_t> root(*state.indexRoot.buffer);
    EXPECT_EQ(ntfs::SearchIndexNode(root.subspan(ntfs::layout::index_root::kNode), "znkxd.ini"),
              std::optional<std::uint64_t>(0));
    const auto blockBytes = bytes::LoadI32(root, ntfs::layout::index_root::kBlockBytes);
    ASSERT_TRUE(blockBytes && *blockBytes > 0);
    EXPECT_GE(allocation->dataSize / static_cast<std::uint64_t>(*blockBytes), 40u);
    ntfs::ClosePartition(state);
    ntfs::FreeAttributeBuffers(state);
  }

  for (const char* name : {"znkxd.ini", "aaa-first.ini", "zzz-last.ini", "a10000.ini",
                           "a10749.ini", "zz11499.ini"})
    ExpectSameAsNtfscat(*host, 0, volume, name);
  for (const char* name : {"ZNKXD.INI", "Znkxd.ini", "znkxd.in", "znkxd.ini.bak"})
    EXPECT_FALSE(Read(*host, 0, name).has_value()) << name;
}

INSTANTIATE_TEST_SUITE_P(Bytes, LargeRoot, ::testing::Values(512, 4096, 32768));

// The root holds the name only in capitals, or with a capital first letter: ntfscat, which
// folds case as Windows does, finds it; the reader's exact comparison does not.
TEST(HostNtfs, TheNameInOtherCaseIsNotFound) {
  ScratchDir dir;
  const fs::path upper = dir.path / "upper.img", initial = dir.path / "initial.img";
  MakeVolume(upper, 4096);
  MakeVolume(initial, 4096);
  CopyIn(upper, "ZNKXD.INI", kSettings);
  CopyIn(initial, "Znkxd.ini", kSettings);
  auto host = OnDisk(dir, {{upper}, {initial}});
  if (!host) return;
  ExpectSameAsNtfscat(*host, 0, upper, "ZNKXD.INI");
  ExpectSameAsNtfscat(*host, 1, initial, "Znkxd.ini");
  EXPECT_FALSE(Read(*host, 0, "znkxd.ini").has_value());
  EXPECT_FALSE(Read(*host, 1, "znkxd.ini").has_value());
}

TEST(HostNtfs, ADirectoryNamedLikeTheFileIsNotFound) {
  ScratchDir dir;
  const fs::path volume = dir.path / "volume.img";
  MakeVolume(volume, 4096);
  CreateInRoot(volume, {}, {"znkxd.ini"});
  CopyIn(volume, "other.ini", kSettings);
  ASSERT_NE(Capture(Tool("ntfsls") + " -l '" + volume.string() + "'").out.find("znkxd.ini"),
            std::string::npos);
  auto host = OnDisk(dir, {{volume}});
  if (!host) return;
  EXPECT_FALSE(Read(*host, 0, "znkxd.ini").has_value());
  ExpectSameAsNtfscat(*host, 0, volume, "other.ini");
}

// A named stream sorts after the unnamed one in the record: it must not stand in for the file's
// data, nor give a directory data it does not have.
TEST(HostNtfs, NamedStreamsAreNotTheFilesData) {
  ScratchDir dir;
  const fs::path withFile = dir.path / "file.img", withDirectory = dir.path / "directory.img";
  MakeVolume(withFile, 4096);
  MakeVolume(withDirectory, 4096);
  CopyIn(withFile, "znkxd.ini", kSettings);
  CopyIn(withFile, "znkxd.ini", "[ZoneTransfer]\r\nZoneId=3\r\n", "-N Zone.Identifier");
  CreateInRoot(withDirectory, {}, {"znkxd.ini"});
  const std::string directory = InodeOf(withDirectory, "znkxd.ini");
  ASSERT_FALSE(directory.empty());
  CopyIn(withDirectory, directory, "[ZoneTransfer]\r\n", "-i -N Zone.Identifier");
  auto host = OnDisk(dir, {{withFile}, {withDirectory}});
  if (!host) return;
  ExpectSameAsNtfscat(*host, 0, withFile, "znkxd.ini");
  EXPECT_FALSE(Read(*host, 1, "znkxd.ini").has_value());
}

// A full volume whose one-cluster files on even clusters are cut away: no two free clusters
// touch, so the next file of several clusters has as many runs (with negative deltas, too).
// Filling the volume also leaves the $MFT in several runs.
TEST(HostNtfs, AFragmentedFileInAFragmentedMftIsReadRunByRun) {
  ScratchDir dir;
  const fs::path volume = dir.path / "volume.img";
  MakeVolume(volume, 4096);
  const std::uint64_t free = FreeClusters(volume);
  ASSERT_GT(free, 80u);
  CopyIn(volume, "filler.bin", std::string(static_cast<std::size_t>((free - 60) * 4096), 'f'));
  // One-cluster files until the volume is full (the MFT takes some of what is left).
  int holes = 0;
  while (holes < 60 &&
         TryCopyIn(volume, "hole" + std::to_string(10 + holes) + ".bin", std::string(4096, 'h')))
    ++holes;
  ASSERT_EQ(FreeClusters(volume), 0u);
  int freed = 0;
  for (int i = 0; i < holes; ++i) {
    const std::string hole = "hole" + std::to_string(10 + i) + ".bin";
    const DataLayout at = DataLayoutOf(volume, hole);
    if (at.runs.size() != 1 || at.runs[0].lcn % 2 != 0) continue;
    Truncate(volume, hole);
    ++freed;
  }
  ASSERT_GE(freed, 5);
  CopyIn(volume, "znkxd.ini", RandomBytes(12000, 5));
  const DataLayout layout = DataLayoutOf(volume, "znkxd.ini");
  ASSERT_FALSE(layout.resident);
  ASSERT_GE(layout.runs.size(), 2u) << "ntfscp put the file in one piece";
  // The $MFT grew in pieces while the volume filled, and the file's record lies beyond its
  // first run: the record window is assembled from a later run.
  const DataLayout mft = DataLayoutOfRecord(volume, 0);
  ASSERT_GE(mft.runs.size(), 2u);
  const std::string record = InodeOf(volume, "znkxd.ini");
  ASSERT_FALSE(record.empty());
  EXPECT_GE(std::stoull(record) * 1024, mft.runs[0].clusters * 4096);
  auto host = OnDisk(dir, {{volume}});
  if (!host) return;
  ExpectSameAsNtfscat(*host, 0, volume, "znkxd.ini");
}

// ntfsfallocate extends a file without writing: its new clusters are the ones a file cut away
// just before had filled, and past the initialized size ntfscat reads zeros, not those bytes.
TEST(HostNtfs, BytesPastTheInitializedSizeReadAsZeros) {
  ScratchDir dir;
  const fs::path volume = dir.path / "volume.img";
  MakeVolume(volume, 4096);
  CopyIn(volume, "znkxd.ini", RandomBytes(5000, 13));
  CopyIn(volume, "stale.bin", std::string(20000, '\xAA'));
  Truncate(volume, "stale.bin");
  ASSERT_EQ(Shell(Tool("ntfsfallocate") + " -l 20000 '" + volume.string() +
                  "' znkxd.ini >/dev/null 2>&1"),
            0);
  const auto expected = Cat(volume, "znkxd.ini");
  ASSERT_TRUE(expected && expected->size() == 20000);
  ASSERT_EQ(expected->substr(5000), std::string(15000, '\0'));
  auto host = OnDisk(dir, {{volume}});
  if (!host) return;
  // The stale bytes are still on the disk, where the file's new clusters lie.
  ASSERT_NE(ReadText(dir.path / "disk.img").find(std::string(4096, '\xAA')), std::string::npos);
  ExpectSameAsNtfscat(*host, 0, volume, "znkxd.ini");
}

// --- what the reader refuses, and what it must still read ---------------------------------

std::uint64_t Inode(const fs::path& volume, const std::string& name) {
  const std::string inode = InodeOf(volume, name);
  EXPECT_FALSE(inode.empty()) << name;
  return inode.empty() ? 0 : std::stoull(inode);
}

std::size_t Count(const std::vector<std::string>& items, const std::string& item) {
  return static_cast<std::size_t>(std::count(items.begin(), items.end(), item));
}

// A long run list: ntfs-3g keeps its first part in the file's base record and the rest in
// extension records behind an $ATTRIBUTE_LIST. The base record alone gives the stream's size
// with runs for only part of it; the extents together give the file.
TEST(HostNtfs, AStreamSplitAcrossRecordsIsReadExtentByExtent) {
  ScratchDir dir;
  const fs::path volume = dir.path / "volume.img";
  MakeVolume(volume, 4096, 8);
  const std::string written = WriteEveryOtherCluster(volume, "znkxd.ini", 400);
  if (HasFatalFailure()) return;
  const auto attributes = AttributesOf(volume, Inode(volume, "znkxd.ini"));
  ASSERT_EQ(Count(attributes, "$ATTRIBUTE_LIST"), 1u);
  ASSERT_GE(Count(attributes, "$DATA"), 2u) << "the stream is not split";
  ASSERT_EQ(Cat(volume, "znkxd.ini"), written);
  auto host = OnDisk(dir, {{volume}});
  if (!host) return;
  ExpectSameAsNtfscat(*host, 0, volume, "znkxd.ini");
}

// Roots whose index attributes ntfs-3g moves out of record 5: long names push $INDEX_ROOT into
// an extension record; many entries split $INDEX_ALLOCATION over records.
TEST(HostNtfs, ARootIndexInExtensionRecordsIsSearched) {
  struct Case {
    std::string what;
    std::vector<std::string> names;
    std::size_t fileBytes;
  };
  std::vector<std::string> longNames, many;
  for (int i = 0; i < 7; ++i) longNames.push_back(std::string(251, static_cast<char>('a' + i)) + ".ini");
  for (int i = 0; i < 3000; ++i) many.push_back("file" + std::to_string(10000 + i) + ".ini");
  const std::vector<Case> cases = {
      {"3 000 files of 2 KiB", many, 2048},
      {"seven 255-character names", longNames, 0},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    const fs::path volume = dir.path / "volume.img";
    MakeVolume(volume, 4096, 32);
    CreateInRoot(volume, c.names, {}, c.fileBytes);
    CopyIn(volume, "znkxd.ini", kSettings);
    const auto attributes = AttributesOf(volume, 5);
    ASSERT_EQ(Count(attributes, "$ATTRIBUTE_LIST"), 1u) << c.what;
    // Two extents of the allocation: one in record 5, one in an extension record.
    if (c.fileBytes > 0) { ASSERT_EQ(Count(attributes, "$INDEX_ALLOCATION"), 2u) << c.what; }
    auto host = OnDisk(dir, {{volume}});
    if (!host) return;
    ExpectSameAsNtfscat(*host, 0, volume, "znkxd.ini");
    ExpectSameAsNtfscat(*host, 0, volume, c.names.back());
    const auto missing = ntfs::ReadRootFile(*host->lib, 0, 0, "missing.ini");
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(missing.error().absent()) << c.what << ": " << missing.error().message;
  }
}

// Forty names take more room than one record: the $FILE_NAMEs spill behind an $ATTRIBUTE_LIST
// while the data stays whole in the base record, and reads as it is.
TEST(HostNtfs, AFileWithFortyHardLinksIsRead) {
  for (const std::string& contents : {kSettings, RandomBytes(6000, 23)}) {
    ScratchDir dir;
    const fs::path volume = dir.path / "volume.img";
    MakeVolume(volume, 4096);
    CreateWithLinks(volume, "znkxd.ini", contents, 40);
    const auto attributes = AttributesOf(volume, Inode(volume, "znkxd.ini"));
    ASSERT_EQ(Count(attributes, "$ATTRIBUTE_LIST"), 1u) << contents.size();
    ASSERT_EQ(Count(attributes, "$DATA"), 1u) << contents.size();
    auto host = OnDisk(dir, {{volume}});
    if (!host) return;
    ExpectSameAsNtfscat(*host, 0, volume, "znkxd.ini");
    ExpectSameAsNtfscat(*host, 0, volume, "link39.ini");
  }
}

// With compression on for the root, a new file's $DATA is flagged compressed; a value small
// enough to stay resident is stored as it is all the same.
TEST(HostNtfs, AResidentFileInACompressedRootIsRead) {
  ScratchDir dir;
  const fs::path volume = dir.path / "volume.img";
  MakeVolume(volume, 4096);
  const std::string contents = "[XPE]\r\nPartition=2\r\n";
  CreateInCompressedRoot(volume, "znkxd.ini", contents);
  std::uint16_t flags = 0;
  bool resident = false;
  EditStructure(volume, RecordOffset(volume, Inode(volume, "znkxd.ini")), 1024,
                [&](std::vector<std::uint8_t>& record) {
                  const auto at = AttributeOffset(record, 0x80);
                  ASSERT_TRUE(at.has_value());
                  resident = record[*at + 8] == 0;
                  flags = static_cast<std::uint16_t>(record[*at + 0x0C] | record[*at + 0x0D] << 8);
                });
  ASSERT_TRUE(resident);
  ASSERT_EQ(flags, 0x0001) << "the data is not flagged compressed";
  auto host = OnDisk(dir, {{volume}});
  if (!host) return;
  ExpectSameAsNtfscat(*host, 0, volume, "znkxd.ini");
}

// A disk image that ends 100 KiB into a file's clusters, as a cut copy or a bad sector leaves
// it: the runs past the end cannot be read, and zeros in their place would be wrong bytes.
TEST(HostNtfs, ARunThatCannotBeReadFailsTheRead) {
  ScratchDir dir;
  const fs::path volume = dir.path / "volume.img";
  MakeVolume(volume, 4096);
  CopyIn(volume, "znkxd.ini", RandomBytes(300000, 29));
  const DataLayout layout = DataLayoutOf(volume, "znkxd.ini");
  ASSERT_EQ(layout.runs.size(), 1u);
  const std::uint64_t cut = 2048 * 512 + layout.runs[0].lcn * 4096 + 100 * 1024;
  ASSERT_LT(RecordOffset(volume, Inode(volume, "znkxd.ini")) + 1024 + 2048 * 512, cut);
  const fs::path disk = dir.path / "disk.img";
  MakeNtfsDisk(disk, {{volume}});
  if (HasFatalFailure()) return;
  fs::resize_file(disk, cut);
  HostDiskLibrary host(disk);
  EXPECT_FALSE(Read(host, 0, "znkxd.ini").has_value());
}

// Damaged volumes: each is "could not look" (never absent, which would let the callers take
// the partition for one without a settings file), with the cause said in the words ntfscat uses
// for it on the same damaged volume.
TEST(HostNtfs, DamageIsSaidAsNtfscatSaysIt) {
  struct Case {
    std::string what;
    std::function<void(const fs::path& volume)> damage;
    Errc code;
    std::string ours;     // the reader's message contains this
    std::string ntfscat;  // and ntfscat's standard error this
  };
  const auto patch = [](const fs::path& volume, std::uint64_t at, const std::string& bytes) {
    std::fstream f(volume, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(at));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  };
  const std::vector<Case> cases = {
      {"sectors per cluster 0", [&](const fs::path& v) { patch(v, 0x0D, std::string(1, '\0')); },
       Errc::kCorrupt, "Unexpected sectors per cluster value (0)",
       "Unexpected sectors per cluster value (0)"},
      {"record 5 without FILE", [&](const fs::path& v) { patch(v, RecordOffset(v, 5), "XILE"); },
       Errc::kCorrupt, "Record 5 has no FILE magic (0x454c4958)",
       "Record 5 has no FILE magic (0x454c4958)"},
      {"a bad update sequence on record 5",
       [&](const fs::path& v) { patch(v, RecordOffset(v, 5) + 510, "ww"); }, Errc::kCorrupt,
       "Record 5 fails its update sequence (incomplete multi-sector transfer)",
       "Incomplete multi-sector transfer"},
      // A bad sector in the file's clusters: ntfscat has no such device here (a cut image reads
      // short for it, and it passes the short file on), so only its wording is taken.
      {"an unreadable run", nullptr, Errc::kReadFailed, "Input/output error", ""},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    const fs::path volume = dir.path / "volume.img";
    const fs::path damaged = dir.path / "damaged.img";
    MakeVolume(volume, 4096);
    CopyIn(volume, "znkxd.ini", RandomBytes(300000, 31));
    fs::copy_file(volume, damaged);
    if (c.damage) {
      c.damage(damaged);
      if (HasFatalFailure()) return;
      const Captured theirs = CatError(damaged, "znkxd.ini");
      EXPECT_NE(theirs.status, 0) << c.what;
      EXPECT_NE(theirs.out.find(c.ntfscat), std::string::npos) << c.what << ": " << theirs.out;
    }
    auto host = OnDisk(dir, {{damaged}});
    if (!host) return;
    const DataLayout layout = DataLayoutOf(volume, "znkxd.ini");
    ASSERT_EQ(layout.runs.size(), 1u);
    testing::RecordingDevices devices(*host->devices, 2048 * 512 + layout.runs[0].lcn * 4096 + 8192);
    const auto read = ntfs::ReadRootFile(devices, host->lib->positioning, 0, 0, "znkxd.ini");
    ASSERT_FALSE(read.ok()) << c.what;
    EXPECT_EQ(read.error().code, c.code) << c.what << ": " << read.error().message;
    EXPECT_NE(read.error().message.find(c.ours), std::string::npos) << c.what << ": " << read.error().message;
  }
}

void Patch(const fs::path& volume, std::uint64_t at, const std::vector<std::uint8_t>& bytes) {
  std::fstream f(volume, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(static_cast<std::streamoff>(at));
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A root without the settings file and a directory "d" holding one: whatever takes d's record
// for the root's reads d's "znkxd.ini", another file.
TEST(HostNtfs, AnotherRecordIsNeverTakenForTheOneAsked) {
  struct Case {
    std::string what;
    std::function<void(const fs::path& volume, std::uint64_t d)> damage;
    std::string message;
  };
  const std::vector<Case> cases = {
      // $MFT's first run moved on by as many clusters as lie between record 5 and d's record.
      {"record 0's run moved",
       [](const fs::path& v, std::uint64_t d) {
         EditStructure(v, RecordOffset(v, 0), 1024, [&](std::vector<std::uint8_t>& record) {
           const auto at = AttributeOffset(record, 0x80);
           ASSERT_TRUE(at.has_value());
           const std::size_t runs = *at + static_cast<std::size_t>(record[*at + 0x20] | record[*at + 0x21] << 8);
           const unsigned lengthBytes = record[runs] & 0x0Fu, offsetBytes = record[runs] >> 4;
           std::uint64_t lcn = 0;
           for (unsigned k = 0; k < offsetBytes; ++k) lcn |= std::uint64_t{record[runs + 1 + lengthBytes + k]} << (8 * k);
           lcn += (d - 5) * 1024 / 4096;
           for (unsigned k = 0; k < offsetBytes; ++k)
             record[runs + 1 + lengthBytes + k] = static_cast<std::uint8_t>(lcn >> (8 * k));
         });
       },
       "Record 0's run list does not cover the MFT"},
      // d's record, intact and well formed, in record 5's place.
      {"d's record in record 5's place",
       [](const fs::path& v, std::uint64_t d) {
         std::ifstream in(v, std::ios::binary);
         std::vector<std::uint8_t> record(1024);
         in.seekg(static_cast<std::streamoff>(RecordOffset(v, d)));
         in.read(reinterpret_cast<char*>(record.data()), 1024);
         Patch(v, RecordOffset(v, 5), record);
       },
       "Record 5 is another record (its header says "},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    const fs::path volume = dir.path / "volume.img";
    MakeVolume(volume, 4096, 4);
    CreateInRoot(volume, {"p1.ini", "p2.ini", "p3.ini", "p4.ini", "p5.ini"}, {"d"});
    CopyIn(volume, "d/znkxd.ini", "OTHER FILE");
    const std::uint64_t d = Inode(volume, "d");
    ASSERT_EQ((d - 5) % 4, 0u) << "d is record " << d << ": no whole number of clusters from record 5";
    c.damage(volume, d);
    if (HasFatalFailure()) return;
    EXPECT_NE(CatError(volume, "znkxd.ini").status, 0) << c.what;
    auto host = OnDisk(dir, {{volume}});
    if (!host) return;
    const auto read = ntfs::ReadRootFile(*host->lib, 0, 0, "znkxd.ini");
    ASSERT_FALSE(read.ok()) << c.what << ": " << std::string(read->begin(), read->end());
    EXPECT_EQ(read.error().code, Errc::kCorrupt) << c.what;
    EXPECT_NE(read.error().message.find(c.message), std::string::npos) << c.what << ": " << read.error().message;
  }
}

// Two runs, the second sparse; the first's length then raised from 1 to 2. The attribute still
// says two clusters: the run list is longer than that, and its first two clusters are not the
// file's (the second now holds other bytes).
TEST(HostNtfs, ARunListLongerThanItsAttributeIsRefused) {
  ScratchDir dir;
  const fs::path volume = dir.path / "volume.img";
  MakeVolume(volume, 4096);
  CopyIn(volume, "znkxd.ini", RandomBytes(8192, 37));
  const DataLayout layout = DataLayoutOf(volume, "znkxd.ini");
  ASSERT_EQ(layout.runs.size(), 1u);
  ASSERT_EQ(layout.runs[0].clusters, 2u);
  const std::uint64_t x = layout.runs[0].lcn;
  ASSERT_LT(x, 0x8000u);
  const std::uint64_t record = RecordOffset(volume, Inode(volume, "znkxd.ini"));
  const auto setRuns = [&](std::uint8_t firstLength) {
    EditStructure(volume, record, 1024, [&](std::vector<std::uint8_t>& r) {
      const auto at = AttributeOffset(r, 0x80);
      ASSERT_TRUE(at.has_value());
      const std::size_t runs = *at + static_cast<std::size_t>(r[*at + 0x20] | r[*at + 0x21] << 8);
      const auto length = static_cast<std::size_t>(r[*at + 4] | r[*at + 5] << 8);
      ASSERT_GE(*at + length - runs, 7u);
      const std::uint8_t list[] = {0x21, firstLength, static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(x >> 8),
                                   0x01, 0x01, 0x00};
      std::copy(std::begin(list), std::end(list), r.begin() + static_cast<std::ptrdiff_t>(runs));
    });
  };
  setRuns(1);
  Patch(volume, (x + 1) * 4096, std::vector<std::uint8_t>(4096, 'O'));
  if (HasFatalFailure()) return;
  {
    auto host = OnDisk(dir, {{volume}});
    if (!host) return;
    ExpectSameAsNtfscat(*host, 0, volume, "znkxd.ini");  // the two runs as they stand
  }
  setRuns(2);
  if (HasFatalFailure()) return;
  // ntfscat says so, though it exits 0 all the same.
  EXPECT_NE(CatError(volume, "znkxd.ini").out.find("Input/output error"), std::string::npos);
  auto host = OnDisk(dir, {{volume}});
  if (!host) return;
  const auto read = ntfs::ReadRootFile(*host->lib, 0, 0, "znkxd.ini");
  ASSERT_FALSE(read.ok()) << std::string(read->begin(), read->end()).substr(4096, 16);
  EXPECT_EQ(read.error().code, Errc::kCorrupt);
  EXPECT_EQ(read.error().message, "runs do not match the attribute's VCNs");
}

// A sparse file eight times its partition's size reads as ntfscat reads it: all zeros, held once.
TEST(HostNtfs, ASparseFileLargerThanItsPartitionIsRead) {
  ScratchDir dir;
  const fs::path volume = dir.path / "volume.img";
  MakeVolume(volume, 4096, 8);
  CopyIn(volume, "znkxd.ini", "");
  const std::uint64_t size = (std::uint64_t{64} << 20) + 1;
  Truncate(volume, "znkxd.ini", size);
  if (HasFatalFailure()) return;
  const Captured theirs = Capture("ntfscat '" + volume.string() + "' znkxd.ini | tr -d '\\000' | wc -c; "
                                  "ntfscat '" + volume.string() + "' znkxd.ini | wc -c");
  EXPECT_EQ(theirs.out, "0\n" + std::to_string(size) + "\n");
  auto host = OnDisk(dir, {{volume}});
  if (!host) return;
  const auto read = ntfs::ReadRootFile(*host->lib, 0, 0, "znkxd.ini");
  ASSERT_TRUE(read.ok()) << read.error().message;
  EXPECT_EQ(read->size(), size);
  EXPECT_EQ(std::count(read->begin(), read->end(), 0), static_cast<std::ptrdiff_t>(size));
}

// Peak resident memory of this process so far, in bytes.
std::uint64_t PeakMemory() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

// One size field set to 0xFFFFF000 asks for a 4 GiB buffer: the runs cover a few clusters, so
// the stream is refused before anything is allocated. Record 0's $BITMAP is not needed at all.
// One case a process (the peak only grows), as ctest runs them.
struct HugeSize {
  const char* what;
  std::uint64_t record;
  std::uint32_t type;
  bool found;
};

class HugeSizes : public ::testing::TestWithParam<HugeSize> {};

TEST_P(HugeSizes, AreRefusedBeforeAllocating) {
  const HugeSize c = GetParam();
  ScratchDir dir;
  const fs::path volume = dir.path / "volume.img";
  MakeVolume(volume, 4096);
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) names.push_back("a" + std::to_string(10000 + i) + ".ini");
  CreateInRoot(volume, names);
  CopyIn(volume, "znkxd.ini", kSettings);
  EditStructure(volume, RecordOffset(volume, c.record), 1024, [&](std::vector<std::uint8_t>& r) {
    const auto at = AttributeOffset(r, c.type);
    ASSERT_TRUE(at.has_value() && r[*at + 8] != 0) << c.what << " is not non-resident";
    const std::uint64_t size = 0xFFFFF000u;
    for (int i = 0; i < 8; ++i) r[*at + 0x30 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (8 * i));
  });
  auto host = OnDisk(dir, {{volume}});
  if (!host) return;
  const std::uint64_t before = PeakMemory();
  ASSERT_LT(before, std::uint64_t{1} << 30) << "an earlier test in this process took the peak";
  const auto got = Read(*host, 0, "znkxd.ini");
  EXPECT_LT(PeakMemory() - before, std::uint64_t{64} << 20) << c.what;
  EXPECT_EQ(got.has_value(), c.found) << c.what;
  if (c.found && got) { EXPECT_EQ(*got, kSettings) << c.what; }
}

INSTANTIATE_TEST_SUITE_P(Fields, HugeSizes,
                         ::testing::Values(HugeSize{"the root's $INDEX_ALLOCATION", 5, 0xA0, false},
                                           HugeSize{"the $MFT's $BITMAP", 0, 0xB0, true}),
                         [](const auto& tested) {
                           return std::string(tested.param.record == 5 ? "RootIndexAllocation" : "MftBitmap");
                         });

// One malformed node in an INDX block before the name's block: that block is passed over, as
// one failing its update sequence is, and the search goes on.
TEST(HostNtfs, AMalformedIndexNodeIsPassedOver) {
  ScratchDir dir;
  const fs::path clean = dir.path / "clean.img";
  MakeVolume(clean, 4096, 8);
  std::vector<std::string> names;
  for (int i = 0; i < 1500; ++i) names.push_back("a" + std::to_string(10000 + i) + ".ini");
  CreateInRoot(clean, names);
  CopyIn(clean, "znkxd.ini", kSettings);
  ASSERT_EQ(Cat(clean, "znkxd.ini"), kSettings);

  // The INDX blocks by their VCN: the name's block, and the first block before it.
  const std::string image = ReadText(clean);
  std::u16string name16 = u"znkxd.ini";
  const std::string needle(reinterpret_cast<const char*>(name16.data()), name16.size() * 2);
  std::map<std::uint64_t, std::uint64_t> blocks;  // VCN -> offset in the volume
  std::optional<std::uint64_t> nameVcn;
  for (std::uint64_t at = 0; at + 4096 <= image.size(); at += 4096) {
    if (image.compare(at, 4, "INDX") != 0) continue;
    std::uint64_t vcn = 0;
    for (int i = 7; i >= 0; --i) vcn = vcn << 8 | static_cast<std::uint8_t>(image[at + 0x10 + static_cast<std::size_t>(i)]);
    blocks[vcn] = at;
    if (image.substr(at, 4096).find(needle) != std::string::npos) nameVcn = vcn;
  }
  ASSERT_TRUE(nameVcn.has_value());
  ASSERT_NE(blocks.begin()->first, *nameVcn) << "no block lies before the name's";
  const std::uint64_t broken = blocks.begin()->second;

  auto put16 = [](std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  auto firstEntry = [](const std::vector<std::uint8_t>& b) {
    return std::size_t{0x18} + static_cast<std::size_t>(b[0x18] | b[0x19] << 8);
  };
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> edit;
  };
  const std::vector<Case> cases = {
      {"entry length 0", [&](auto& b) { put16(b, firstEntry(b) + 8, 0, 2); }},
      {"entry length 0xFFFF", [&](auto& b) { put16(b, firstEntry(b) + 8, 0xFFFF, 2); }},
      {"entry length 8", [&](auto& b) { put16(b, firstEntry(b) + 8, 8, 2); }},
      {"node length past the block", [&](auto& b) { put16(b, 0x18 + 4, 8000, 4); }},
  };
  for (const auto& c : cases) {
    const fs::path volume = dir.path / "volume.img";
    fs::copy_file(clean, volume, fs::copy_options::overwrite_existing);
    EditStructure(volume, broken, 4096, c.edit);
    auto host = OnDisk(dir, {{volume}});
    if (!host) return;
    EXPECT_EQ(Read(*host, 0, "znkxd.ini"), kSettings) << c.what;
  }
}

}  // namespace
}  // namespace dravik::hosttest
