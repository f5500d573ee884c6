// The lower half of the raw reader: partition, boot sector, update sequences, attributes, runs
// and MFT records.
#include <gtest/gtest.h>

#include <array>

#include "base/result.h"
#include "ntfs/layout.h"
#include "ntfs/ntfs.h"
#include "ntfs/reader.h"
#include "ntfs_test_support.h"

namespace dravik::testing {
namespace {

using testing::NtfsImageBuilder;
using testing::NtfsRun;
using ntfs::NtfsReaderState;

constexpr char kName[] = "znkxd.ini";

ByteVector SimpleImage(std::uint32_t clusterBytes, std::uint32_t start = 63, int index = 0,
                       const ByteVector& contents = Bytes("[kxd]\r\nid=1\r\n")) {
  NtfsImageBuilder b(clusterBytes, start, index);
  b.AddFile(u"znkxd.ini", contents, true);
  return b.Build();
}

TEST(NtfsPartition, EachTableIndexUsesItsOwnEntry) {
  for (int index = 0; index < 4; ++index) {
    ReaderRig rig;
    rig.disk(SimpleImage(4096, 100 + static_cast<std::uint32_t>(index) * 8, index));
    EXPECT_EQ(rig.read(index, kName), Bytes("[kxd]\r\nid=1\r\n")) << index;
    ASSERT_EQ(rig.devices.opens.size(), 1u);
    EXPECT_EQ(rig.devices.opens[0].path, "\\\\.\\PhysicalDrive0");
    EXPECT_EQ(rig.devices.opens[0].access, platform::win::kGenericRead);
    EXPECT_EQ(rig.devices.opens[0].share,
              platform::win::kFileShareRead | platform::win::kFileShareWrite);
    EXPECT_EQ(rig.devices.opens[0].flags, platform::win::kFileAttributeSystem);
    // The other entries are empty.
    EXPECT_FALSE(rig.read((index + 1) % 4, kName)) << index;
  }
}

TEST(NtfsPartition, IndexOutsideTheTableIsRefusedWithoutOpeningTheDisk) {
  for (int index : {-1, 4, 1000}) {
    ReaderRig rig;
    rig.disk(SimpleImage(4096));
    EXPECT_FALSE(rig.read(index, kName)) << index;
    EXPECT_TRUE(rig.devices.opens.empty()) << index;
  }
}

TEST(NtfsPartition, DiskThatDoesNotOpenOrHasAShortMbr) {
  ReaderRig rig;
  EXPECT_FALSE(rig.read(0, kName));  // no disk 0 at all
  rig.disk(ByteVector(300, 0));
  EXPECT_FALSE(rig.read(0, kName));
  EXPECT_EQ(rig.devices.reads.size(), 1u);  // nothing after the short MBR
}

// The core call tells "looked, and it is not there" from "could not look"; the callers act on
// the first only.
TEST(NtfsPartition, TheOutcomeTellsAbsentFromCouldNotLook) {
  const ByteVector image = SimpleImage(4096);
  ByteVector cut = image;
  cut.resize(63 * 512 + 4096);  // the boot sector and no more
  ByteVector gpt = testing::MbrSector({1, 0, 0, 0});
  gpt[0x1BE + 4] = 0xEE;
  struct Case {
    const char* what;
    std::optional<ByteVector> disk;
    int index;
    const char* name;
    Errc code;
    std::string_view step;
  };
  const std::vector<Case> cases = {
      {"an empty entry", image, 1, kName, Errc::kAbsent, "partition table"},
      {"a name not in the root", image, 0, "other.ini", Errc::kAbsent, "root index"},
      {"no such disk", std::nullopt, 0, kName, Errc::kReadFailed, "disk"},
      {"a short MBR", ByteVector(300, 0), 0, kName, Errc::kReadFailed, "partition table"},
      {"an index past the table", image, 4, kName, Errc::kBadArgument, "partition table"},
      {"a disk cut after the boot sector", cut, 0, kName, Errc::kReadFailed, "MFT record"},
      {"a GPT disk", gpt, 0, kName, Errc::kUnsupported, "partition table"},
  };
  for (const Case& c : cases) {
    ReaderRig rig;
    if (c.disk) rig.disk(*c.disk);
    const auto read = ntfs::ReadRootFile(rig.devices, rig.lib.lib->positioning, 0, c.index, c.name);
    ASSERT_FALSE(read.ok()) << c.what;
    EXPECT_EQ(read.error().code, c.code) << c.what << ": " << read.error().message;
    EXPECT_EQ(read.error().step, c.step) << c.what << ": " << read.error().message;
    EXPECT_TRUE(rig.lib.machine.open.allClosed()) << c.what;
  }
  ReaderRig rig;
  rig.disk(image);
  const auto found = ntfs::ReadRootFile(rig.devices, rig.lib.lib->positioning, 0, 0, kName);
  ASSERT_TRUE(found.ok()) << found.error().message;
  EXPECT_EQ(*found, Bytes("[kxd]\r\nid=1\r\n"));
}

// A boot sector that does not say NTFS is a partition without the file, known as soon as it is
// read: nothing is taken from it, even fields that would lead to a record.
TEST(NtfsPartition, NotNtfsIsAbsentAtTheBootSector) {
  ReaderRig rig;
  ByteVector disk = testing::MbrSector({63, 0, 0, 0});
  disk.resize(63 * 512);
  ByteVector fat = Pattern(64 * 1024);
  fat[0x0D] = 8;                                   // a plausible cluster size
  for (std::size_t i = 0; i < 8; ++i) fat[0x30 + i] = 0;  // MFT at cluster 2
  fat[0x30] = 2;
  disk.insert(disk.end(), fat.begin(), fat.end());
  rig.disk(disk);
  rig.devices.reads.clear();
  const auto read = ntfs::ReadRootFile(rig.devices, rig.lib.lib->positioning, 0, 0, kName);
  ASSERT_FALSE(read.ok());
  EXPECT_TRUE(read.error().absent()) << read.error().message;
  EXPECT_EQ(read.error().step, "boot sector");
  // MBR, boot sector, and nothing more.
  EXPECT_EQ(rig.devices.reads, (std::vector<DiskRead>{{0, 512}, {63 * 512, 512}}));
}

// Sectors per cluster as NTFS codes them: 2^n up to 128, and from 240 on 2^(256 - value) for
// clusters over 64 KiB (mkntfs goes to 2 MiB). Anything else is no NTFS geometry, and nothing
// is read after the boot sector.
TEST(NtfsBootSector, ClusterSizesAreReadAsTheBootSectorCodesThem) {
  struct Case {
    std::uint8_t code;
    std::uint32_t clusterBytes;  // 0: refused
  };
  for (const Case c : {Case{1, 512}, Case{8, 4096}, Case{64, 32768}, Case{128, 65536},
                       Case{0xF8, 131072}, Case{0, 0}, Case{127, 0}, Case{3, 0}, Case{0xF3, 0},
                       Case{0xFE, 0}}) {
    NtfsImageBuilder b(c.clusterBytes != 0 ? c.clusterBytes : 4096u);
    b.AddFile(u"znkxd.ini", Bytes("x"), true);
    b.sectorsPerClusterByte = c.code;
    ReaderRig rig;
    rig.disk(b.Build());
    EXPECT_EQ(rig.read(0, kName).has_value(), c.clusterBytes != 0) << int{c.code};
    if (c.clusterBytes == 0) { EXPECT_EQ(rig.devices.reads.size(), 2u) << "nothing read after the boot sector"; }
  }
}

// The volume's sector size is the volume's (mkntfs -s 1024 to 4096, on a disk of 512-byte
// sectors): clusters are counted in its sectors; a size no NTFS has is no geometry at all.
TEST(NtfsBootSector, TheVolumesSectorSizeIsTakenAsItSays) {
  for (const std::uint16_t bytesPerSector :
       std::initializer_list<std::uint16_t>{512, 1024, 2048, 4096, 0, 3000, 8192}) {
    const bool valid = bytesPerSector >= 512 && bytesPerSector <= 4096 && bytesPerSector != 3000;
    ByteVector disk = SimpleImage(4096);
    bytes::StoreU16(disk, 63 * 512 + 0x0B, bytesPerSector);
    if (valid) disk[63 * 512 + 0x0D] = static_cast<std::uint8_t>(4096 / bytesPerSector);
    ReaderRig rig;
    rig.disk(disk);
    const auto read = ntfs::ReadRootFile(rig.devices, rig.lib.lib->positioning, 0, 0, kName);
    EXPECT_EQ(read.ok(), valid) << bytesPerSector << ": " << (read.ok() ? "" : read.error().message);
    if (!valid) {
      EXPECT_EQ(read.error().code, Errc::kCorrupt) << bytesPerSector;
      EXPECT_EQ(rig.devices.reads.size(), 2u) << "nothing read after the boot sector";
    }
  }
}

TEST(NtfsBootSector, ShortReadLeavesItUnreadAndFails) {
  ReaderRig rig;
  ByteVector disk = SimpleImage(4096);
  disk.resize(63 * 512 + 200);
  rig.disk(disk);
  EXPECT_FALSE(rig.read(0, kName));
}

TEST(NtfsPositioning, LookedUpOncePerProcessAndEveryReadFailsWithoutIt) {
  ReaderRig rig;
  rig.disk(SimpleImage(4096));
  rig.lib.machine.positioningAvailable = false;
  EXPECT_FALSE(rig.read(0, kName));
  EXPECT_EQ(rig.devices.reads.size(), 1u);  // the MBR only
  rig.lib.machine.positioningAvailable = true;
  EXPECT_FALSE(rig.read(0, kName));  // the failed lookup is not retried
  EXPECT_EQ(rig.lib.machine.positioningLookups, 1);

  ReaderRig fresh;
  fresh.disk(SimpleImage(4096));
  EXPECT_TRUE(fresh.read(0, kName));
  EXPECT_TRUE(fresh.read(0, kName));
  EXPECT_EQ(fresh.lib.machine.positioningLookups, 1);
}

TEST(NtfsPositioning, FailedSeekFailsTheRead) {
  ReaderRig rig;
  rig.disk(SimpleImage(4096));
  rig.lib.machine.faults.fail("device.seek");
  EXPECT_FALSE(rig.read(0, kName));
  EXPECT_EQ(rig.devices.reads.size(), 1u);  // the MBR needs no positioning
}

// --- update sequence ---------------------------------------------------------------------

TEST(NtfsUpdateSequence, RepairsEverySectorEnd) {
  ByteVector plain(1024, 0);
  plain[510] = 0xAB, plain[511] = 0xCD, plain[1022] = 0x12, plain[1023] = 0x34;
  ByteVector r = plain;
  testing::ProtectUpdateSequence(r, 0x30, 3, 0x0007);
  EXPECT_EQ(r[510], 0x07);
  EXPECT_EQ(ntfs::ApplyUpdateSequence(r), 0);
  EXPECT_EQ(std::vector<std::uint8_t>(r.begin() + 500, r.begin() + 512),
            std::vector<std::uint8_t>(plain.begin() + 500, plain.begin() + 512));
  EXPECT_EQ(r[1022], 0x12);
  EXPECT_EQ(r[1023], 0x34);
}

TEST(NtfsUpdateSequence, SecondSectorMismatchFailsAfterTheFirstIsRepaired) {
  ByteVector r(1024, 0);
  r[510] = 0xAB;
  testing::ProtectUpdateSequence(r, 0x30, 3, 0x0007);
  r[1022] = 0x08;
  EXPECT_EQ(ntfs::ApplyUpdateSequence(r), -1);
  EXPECT_EQ(r[510], 0xAB);
}

TEST(NtfsUpdateSequence, ArrayThatDoesNotFitTheStructureFails) {
  struct Case {
    std::uint16_t offset, count;
    int expected;
  };
  for (const Case c : {Case{0x30, 0, 0}, Case{0x30, 1, 0}, Case{0x30, 3, 0}, Case{0x30, 4, -1},
                       Case{1020, 3, -1}, Case{1022, 1, 0}, Case{0xFFFF, 2, -1}}) {
    ByteVector r(1024, 0);
    r[4] = static_cast<std::uint8_t>(c.offset), r[5] = static_cast<std::uint8_t>(c.offset >> 8);
    r[6] = static_cast<std::uint8_t>(c.count), r[7] = static_cast<std::uint8_t>(c.count >> 8);
    EXPECT_EQ(ntfs::ApplyUpdateSequence(r), c.expected) << c.offset << "/" << c.count;
  }
  ByteVector tiny(6, 0);
  EXPECT_EQ(ntfs::ApplyUpdateSequence(tiny), -1);
}

// --- attributes --------------------------------------------------------------------------

// A reader state over disk 0 of a fake machine, opened on entry 0, with the cluster size set.
struct StateRig {
  explicit StateRig(ByteVector disk, std::uint16_t clusterBytes = 4096)
      : state(rig.devices, rig.lib.lib->positioning) {
    rig.disk(std::move(disk));
    EXPECT_TRUE(ntfs::OpenPartition(state));
    state.clusterSize = clusterBytes;
    rig.devices.reads.clear();
  }
  ReaderRig rig;
  NtfsReaderState state;
};

ntfs::FoundAttribute Whole(const ByteVector& attribute) { return {attribute, {}}; }

ByteVector DiskWithClusters(std::uint32_t start, std::size_t clusters, std::uint32_t cs) {
  ByteVector disk = testing::MbrSector({start, 0, 0, 0});
  disk.resize(std::size_t{start} * 512);
  const ByteVector volume = Pattern(clusters * cs, 7);
  disk.insert(disk.end(), volume.begin(), volume.end());
  return disk;
}

TEST(NtfsLoadAttribute, ResidentValueWholeAndThroughTheWindow) {
  StateRig s(DiskWithClusters(8, 1, 4096));
  const ByteVector value = Pattern(700);
  const ByteVector attr = testing::ResidentAttribute(0x80, value);
  struct Case {
    ntfs::LoadMode mode;
    std::uint64_t window;
    std::size_t size;
  };
  for (const Case c : {Case{ntfs::LoadMode::Whole, 0, 700}, Case{ntfs::LoadMode::Window, 0, 700},
                       Case{ntfs::LoadMode::Window, 1024, 0}, Case{ntfs::LoadMode::Window, 100, 600},
                       Case{ntfs::LoadMode::Window, std::uint64_t{1} << 32, 0}}) {
    ntfs::AttributeSlot slot;
    ASSERT_TRUE(ntfs::LoadAttribute(s.state, {attr, {c.mode, c.window}}, slot));
    EXPECT_EQ(slot.size, c.size);
    ASSERT_EQ(slot.buffer->size(), c.size);
    const std::size_t from = c.size == 0 ? 0 : static_cast<std::size_t>(c.window);
    EXPECT_TRUE(std::equal(slot.buffer->begin(), slot.buffer->end(), value.begin() + static_cast<std::ptrdiff_t>(from)));
  }
  EXPECT_TRUE(s.rig.devices.reads.empty());
}

TEST(NtfsLoadAttribute, NonResidentIsReadInWholeClustersUpToTheDataSize) {
  StateRig s(DiskWithClusters(8, 20, 4096));
  // Runs describe four clusters; a data size of 5000 needs two.
  const ByteVector attr = testing::NonResidentAttribute(0x80, {{3, 10}, {1, 2}}, 5000);
  ntfs::AttributeSlot slot;
  ASSERT_TRUE(ntfs::LoadAttribute(s.state, Whole(attr), slot));
  EXPECT_EQ(slot.size, 5000u);
  EXPECT_EQ(slot.buffer->size(), 8192u);
  EXPECT_EQ(s.rig.devices.reads, (std::vector<DiskRead>{{8 * 512 + 10 * 4096, 8192}}));
  const ByteVector& disk = s.rig.lib.machine.disk(u"\\\\.\\PhysicalDrive0").bytes;
  EXPECT_TRUE(std::equal(slot.buffer->begin(), slot.buffer->end(), disk.begin() + 8 * 512 + 10 * 4096));
}

TEST(NtfsLoadAttribute, RunDeltasAreSignedAndSparseRunsReadAsZeros) {
  StateRig s(DiskWithClusters(8, 128, 512), 512);
  // 0x11 len 1 off 100; 0x11 len 1 off 0xFF (-1): cluster 99; 0x01 len 2 sparse; 0x11 len 1 off +1.
  const std::uint8_t runs[] = {0x11, 1, 100, 0x11, 1, 0xFF, 0x01, 2, 0x11, 1, 1, 0};
  const ByteVector attr = testing::NonResidentAttributeRaw(0x80, runs, 5 * 512);
  ntfs::AttributeSlot slot;
  ASSERT_TRUE(ntfs::LoadAttribute(s.state, Whole(attr), slot));
  const std::uint64_t base = 8 * 512;
  EXPECT_EQ(s.rig.devices.reads, (std::vector<DiskRead>{{base + 100 * 512, 512}, {base + 99 * 512, 512}, {base + 100 * 512, 512}}));
  EXPECT_EQ(std::count(slot.buffer->begin() + 1024, slot.buffer->begin() + 2048, 0), 1024);
}

TEST(NtfsLoadAttribute, WindowIsClearedAndAssembledFromTheRunsItStraddles) {
  StateRig s(DiskWithClusters(8, 64, 512), 512);
  // Window at 1024..2048 of a stream whose runs are 3 clusters at 40 and 5 at 10.
  const ByteVector attr = testing::NonResidentAttribute(0x80, {{3, 40}, {5, 10}}, 8 * 512);
  ntfs::AttributeSlot slot;
  ASSERT_TRUE(ntfs::LoadAttribute(s.state, {attr, {ntfs::LoadMode::Window, 1024}}, slot));
  const std::uint64_t base = 8 * 512;
  EXPECT_EQ(s.rig.devices.reads, (std::vector<DiskRead>{{base + 42 * 512, 512}, {base + 10 * 512, 512}}));
  ASSERT_EQ(slot.buffer->size(), 1024u);

  // A window past every run is all zeros, not whatever the allocator held.
  ASSERT_TRUE(ntfs::LoadAttribute(s.state, {attr, {ntfs::LoadMode::Window, 64 * 1024}}, slot));
  EXPECT_EQ(std::count(slot.buffer->begin(), slot.buffer->end(), 0), 1024);
}

TEST(NtfsLoadAttribute, MalformedOrUnreadableAttributesAreRefused) {
  StateRig s(DiskWithClusters(8, 4, 4096));
  const std::uint8_t pastEnd[] = {0x11, 1, 1};  // no terminator before the attribute ends
  ByteVector runPastAttribute = testing::NonResidentAttributeRaw(0x80, pastEnd, 100);
  runPastAttribute.resize(0x43);
  runPastAttribute[4] = 0x43;
  ByteVector residentPastAttribute = testing::ResidentAttribute(0x80, Pattern(16));
  residentPastAttribute[0x10] = 200;  // value length beyond the attribute
  const std::uint8_t wideFields[] = {0x15, 1, 0, 0, 0, 0, 1, 0};  // a 5-byte length field
  const std::uint8_t negative[] = {0x11, 1, 0xF0, 0};             // cluster -16
  ByteVector laterPart = testing::NonResidentAttribute(0x80, {{1, 1}}, 100);
  laterPart[0x10] = 7;  // its runs start at cluster 7 of the stream
  const std::vector<std::pair<const char*, ByteVector>> cases = {
      {"compressed", testing::NonResidentAttribute(0x80, {{1, 1}}, 100, {}, testing::kAttrCompressed)},
      {"encrypted", testing::NonResidentAttribute(0x80, {{1, 1}}, 100, {}, testing::kAttrEncrypted)},
      {"run list past the attribute", runPastAttribute},
      {"value past the attribute", residentPastAttribute},
      {"field wider than 4 bytes", testing::NonResidentAttributeRaw(0x80, wideFields, 100)},
      {"negative cluster", testing::NonResidentAttributeRaw(0x80, negative, 100)},
      {"4 GiB stream", testing::NonResidentAttribute(0x80, {{1, 1}}, std::uint64_t{1} << 32)},
      {"cluster count that wraps", testing::NonResidentAttribute(0x80, {{1, 1}}, ~std::uint64_t{0} - 10)},
      {"runs that end before the last cluster", testing::NonResidentAttribute(0x80, {{1, 1}}, 4097)},
      {"a later part of a split stream", laterPart},
      {"a run past the partition", testing::NonResidentAttribute(0x80, {{1, 4}}, 100)},
  };
  for (const auto& [name, attr] : cases) {
    ntfs::AttributeSlot slot;
    EXPECT_FALSE(ntfs::LoadAttribute(s.state, Whole(attr), slot)) << name;
    EXPECT_FALSE(slot.filled()) << name;
  }
  EXPECT_TRUE(s.rig.devices.reads.empty());
  // A sparse stream larger than its partition is a file like any other: its holes take no room.
  {
    ntfs::AttributeSlot sparse;
    ASSERT_TRUE(ntfs::LoadAttribute(s.state, Whole(testing::NonResidentAttribute(0x80, {{5, std::nullopt}}, 5 * 4096)), sparse));
    EXPECT_EQ(sparse.size, 5u * 4096);
    EXPECT_EQ(std::count(sparse.buffer->begin(), sparse.buffer->end(), 0), 5 * 4096);
    EXPECT_TRUE(s.rig.devices.reads.empty());
  }
  // Just below 4 GiB of whole clusters is within range (bounded here to keep the test small).
  s.state.maxStreamBytes = 8192;
  ntfs::AttributeSlot slot;
  EXPECT_TRUE(ntfs::LoadAttribute(s.state, Whole(testing::NonResidentAttribute(0x80, {{2, 1}}, 8192)), slot));
  EXPECT_FALSE(ntfs::LoadAttribute(s.state, Whole(testing::NonResidentAttribute(0x80, {{3, 1}}, 8193)), slot));
}

// A resident value is stored as it is: its compressed flag (set on every file of a compressed
// directory) says nothing about its bytes. This once counted as refused.
TEST(NtfsLoadAttribute, ResidentValueFlaggedCompressedIsReadAsItIs) {
  StateRig s(DiskWithClusters(8, 1, 4096));
  const ByteVector value = Pattern(10);
  ntfs::AttributeSlot slot;
  ASSERT_TRUE(ntfs::LoadAttribute(
      s.state, Whole(testing::ResidentAttribute(0x80, value, {}, testing::kAttrCompressed)), slot));
  EXPECT_EQ(*slot.buffer, value);
}

// A run that the disk cannot hand over whole fails the load: zeros in its place would be taken
// for the file's bytes.
TEST(NtfsLoadAttribute, ARunReadThatFallsShortFailsTheLoad) {
  ByteVector disk = DiskWithClusters(8, 4, 4096);
  disk.resize(disk.size() - 100);  // the last cluster is cut short
  StateRig s(std::move(disk));
  s.state.partitionBytes = 4 * 4096;  // as the table entry gives it
  ntfs::AttributeSlot slot;
  EXPECT_TRUE(ntfs::LoadAttribute(s.state, Whole(testing::NonResidentAttribute(0x80, {{2, 1}}, 8192)), slot));
  EXPECT_FALSE(ntfs::LoadAttribute(s.state, Whole(testing::NonResidentAttribute(0x80, {{3, 1}}, 12000)), slot));
  EXPECT_FALSE(slot.filled());
}

// --- records -----------------------------------------------------------------------------

TEST(NtfsParseFileRecord, AttributeLengthsMustStayInsideTheRecord) {
  StateRig s(DiskWithClusters(8, 1, 4096));
  const ByteVector data = testing::ResidentAttribute(0x80, Bytes("hello"));
  ByteVector good = testing::FileRecord({data});
  std::array<std::uint8_t, 1024> buffer{};
  std::copy(good.begin(), good.end(), buffer.begin());
  const auto parsed = ntfs::ParseFileRecord(buffer, ntfs::LoadMode::Whole, 0);
  ASSERT_TRUE(parsed && parsed->data);
  ASSERT_TRUE(ntfs::LoadAttribute(s.state, *parsed->data, s.state.data));
  EXPECT_EQ(*s.state.data.buffer, Bytes("hello"));
  s.state.data.clear();

  struct Case {
    const char* name;
    std::size_t at;
    std::uint32_t value;
  };
  // The record's first attribute sits at 0x38; its length field at 0x3C.
  for (const Case c : {Case{"zero length", 0x3C, 0}, Case{"length past the record", 0x3C, 2000},
                       Case{"length below a header", 0x3C, 8},
                       Case{"no end marker", 0x38 + 0x20, 0x10}, Case{"first attribute past the record", 0x14, 1022}}) {
    ByteVector bad = testing::FileRecord({data});
    ASSERT_EQ(ntfs::ApplyUpdateSequence(bad), 0);  // edit the plain record, then protect again
    if (c.at == 0x14) {
      bad[0x14] = static_cast<std::uint8_t>(c.value), bad[0x15] = static_cast<std::uint8_t>(c.value >> 8);
    } else if (std::string(c.name) == "no end marker") {
      // Replace the end marker by an attribute that runs to the record's end.
      for (std::size_t i = 0x58; i < 1024; ++i) bad[i] = 0;
      bad[0x58] = 0x40;
      bad[0x5C] = static_cast<std::uint8_t>((1024 - 0x58) & 0xFF);
      bad[0x5D] = static_cast<std::uint8_t>((1024 - 0x58) >> 8);
    } else {
      for (int i = 0; i < 4; ++i) bad[c.at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(c.value >> (8 * i));
    }
    testing::ProtectUpdateSequence(bad, 0x30, 3, 0x0001);
    std::copy(bad.begin(), bad.end(), buffer.begin());
    EXPECT_FALSE(ntfs::ParseFileRecord(buffer, ntfs::LoadMode::Whole, 0)) << c.name;
    EXPECT_FALSE(s.state.data.filled()) << c.name;
  }
}

TEST(NtfsParseFileRecord, SignatureIsExactAndTheUnnamedDataStreamWins) {
  StateRig s(DiskWithClusters(8, 1, 4096));
  std::array<std::uint8_t, 1024> buffer{};
  ByteVector lower = testing::FileRecord({testing::ResidentAttribute(0x80, Bytes("x"))});
  lower[0] = 'f';
  std::copy(lower.begin(), lower.end(), buffer.begin());
  EXPECT_FALSE(ntfs::ParseFileRecord(buffer, ntfs::LoadMode::Whole, 0));

  for (const bool namedFirst : {true, false}) {
    std::vector<ByteVector> attrs{testing::ResidentAttribute(0x80, Bytes("stream"), u"Zone.Identifier"),
                                  testing::ResidentAttribute(0x80, Bytes("file"))};
    if (!namedFirst) std::swap(attrs[0], attrs[1]);
    const ByteVector r = testing::FileRecord(attrs);
    std::copy(r.begin(), r.end(), buffer.begin());
    const auto parsed = ntfs::ParseFileRecord(buffer, ntfs::LoadMode::Whole, 0);
    ASSERT_TRUE(parsed && parsed->data);
    ASSERT_TRUE(ntfs::LoadAttribute(s.state, *parsed->data, s.state.data));
    EXPECT_EQ(*s.state.data.buffer, Bytes("file")) << namedFirst;
  }
}

TEST(NtfsReadMftRecord, RecordStraddlingTwoMftRunsIsAssembledFromTwoReads) {
  NtfsImageBuilder b(512, 63);
  const std::uint64_t firstRun = b.Allocate(2 * 7 + 1);  // records 0 to 6 and half of record 7
  const std::uint64_t secondRun = b.Allocate(64) + 5;    // elsewhere, and not adjacent
  b.Allocate(8);
  b.mftRuns = {{2 * 7 + 1, firstRun}, {20, secondRun}};
  const ByteVector contents = Pattern(3000);
  b.AddFile(u"znkxd.ini", contents, false, 7);
  b.AddFile(u"other.txt", Bytes("o"), true, 6);
  ReaderRig rig;
  rig.disk(b.Build());
  EXPECT_EQ(rig.read(0, kName), contents);
  const std::uint64_t base = 63 * 512;
  const std::vector<DiskRead> window{{base + (firstRun + 14) * 512, 512}, {base + secondRun * 512, 512}};
  EXPECT_NE(std::search(rig.devices.reads.begin(), rig.devices.reads.end(), window.begin(), window.end()),
            rig.devices.reads.end());
}

TEST(NtfsReadMftRecord, WindowShorterThanARecordFails) {
  // A resident $MFT data value of 100 bytes.
  NtfsImageBuilder b(4096, 63);
  b.AddFile(u"znkxd.ini", Bytes("x"), true);
  b.records[0] = testing::FileRecord({testing::ResidentAttribute(0x80, Pattern(100))});
  ReaderRig rig;
  rig.disk(b.Build());
  EXPECT_FALSE(rig.read(0, kName));
}

// The $MFT's $DATA in two extents: records 0 to 15 in record 0's own, the rest in an extension
// record (record 11) that record 0's $ATTRIBUTE_LIST names, as a fragmented $MFT ends up.
struct SplitMft {
  explicit SplitMft(std::uint64_t extensionRecord = 11) : b(4096, 63) {
    const std::uint64_t low = b.Allocate(4);
    b.Allocate(3);
    const std::uint64_t high = b.Allocate(2);  // records 16 to 23, elsewhere
    b.mftRuns = {{4, low}, {2, high}};
    ByteVector list;
    for (const auto& [vcn, record] : {std::pair<std::uint64_t, std::uint64_t>{0, 0}, {4, extensionRecord}}) {
      ByteVector entry(0x20, 0);
      Put(entry, 0x00, 0x80, 4);
      Put(entry, 0x04, 0x20, 2);
      Put(entry, 0x07, 0x1A, 1);  // the name's place; no name
      Put(entry, 0x08, vcn, 8);
      Put(entry, 0x10, record, 6);
      list.insert(list.end(), entry.begin(), entry.end());
    }
    b.records[0] = testing::FileRecord({testing::ResidentAttribute(0x20, list),
                                        testing::NonResidentAttribute(0x80, {{4, low}}, 6 * 4096)});
    ByteVector later = testing::NonResidentAttribute(0x80, {{2, high}}, 6 * 4096);
    Put(later, 0x10, 4, 8);  // lowest VCN
    Put(later, 0x18, 5, 8);  // last VCN
    b.records[extensionRecord] = testing::FileRecord({later});
    b.AddFile(u"znkxd.ini", Bytes("past the first extent"), true, 18);
    b.AddFile(u"other.txt", Bytes("o"), true, 6);
  }
  static void Put(ByteVector& v, std::size_t at, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) v[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
  }
  NtfsImageBuilder b;
};

TEST(NtfsReadMftRecord, ARecordPastTheMftsFirstExtentIsReadThroughItsExtensionRecord) {
  SplitMft m;
  ReaderRig rig;
  rig.disk(m.b.Build());
  EXPECT_EQ(rig.read(0, kName), Bytes("past the first extent"));
}

// An extension record of the $MFT that lies in a later extent could only be found through
// itself: the record cannot be looked at, which is not "absent".
TEST(NtfsReadMftRecord, AnMftExtensionRecordOutsideTheFirstExtentCannotBeLookedAt) {
  SplitMft m(20);
  ReaderRig rig;
  rig.disk(m.b.Build());
  const auto got = ntfs::ReadRootFile(rig.devices, rig.lib.lib->positioning, 0, 0, kName);
  ASSERT_FALSE(got.ok());
  EXPECT_FALSE(got.error().absent());
  EXPECT_NE(got.error().message.find("outside the $MFT's first extent"), std::string::npos) << got.error().message;
}

}  // namespace
}  // namespace dravik::testing
