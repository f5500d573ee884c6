// Disks laid out by sfdisk, read through the host build's raw devices: the layout Windows would
// report, the partition queries and the disk size.
#include <gtest/gtest.h>

#include <fstream>

#include "disk/disk.h"
#include "disk_support.h"
#include "mbr_builder.h"
#include "platform/host/sim/drive_layout.h"

namespace dravik::hosttest {
namespace {

namespace fs = std::filesystem;
using platform::win::kFileShareRead;
using platform::win::kFileShareWrite;
using platform::win::kGenericRead;
using platform::win::kGenericWrite;

std::optional<platform::DriveLayout> LayoutOf(HostDiskLibrary& h, std::uint32_t bufferBytes = 512) {
  auto device = h.devices->openW(u"\\\\.\\PhysicalDrive0", kGenericRead | kGenericWrite,
                                 kFileShareRead | kFileShareWrite, 0);
  EXPECT_TRUE(device);
  if (!device) return std::nullopt;
  return device->driveLayout(bufferBytes);
}

std::vector<std::uint32_t> Numbers(const platform::DriveLayout& layout) {
  std::vector<std::uint32_t> n;
  for (const auto& e : layout.entries) n.push_back(e.partitionNumber);
  return n;
}

const DumpedPartition& Part(const std::vector<DumpedPartition>& parts, int number) {
  for (const auto& p : parts)
    if (p.number == number) return p;
  throw std::runtime_error("sfdisk did not list partition " + std::to_string(number));
}

void ExpectSameAs(const platform::PartitionInfo& e, const DumpedPartition& p) {
  EXPECT_EQ(e.startingOffset, p.start * 512) << "partition " << p.number;
  EXPECT_EQ(e.length, p.size * 512) << "partition " << p.number;
  EXPECT_EQ(e.partitionType, p.type) << "partition " << p.number;
  EXPECT_EQ(e.bootIndicator, p.bootable) << "partition " << p.number;
}

TEST(HostDiskLayout, ThreePrimariesAndAnEmptySlot) {
  ScratchDir dir;
  const fs::path image = dir.path / "disk.img";
  MakeDisk(image, 32,
           "label: dos\n"
           "start=2048, size=8192, type=7, bootable\n"
           "size=8192, type=b\n"
           "size=8192, type=d7\n");
  const auto parts = DumpDisk(image);
  HostDiskLibrary h(image);
  const auto layout = LayoutOf(h);
  ASSERT_TRUE(layout);
  EXPECT_EQ(Numbers(*layout), (std::vector<std::uint32_t>{1, 2, 3, 0}));
  for (int i = 0; i < 3; ++i) ExpectSameAs(layout->entries[static_cast<std::size_t>(i)], Part(parts, i + 1));
  EXPECT_EQ(layout->entries[3].partitionType, 0);

  EXPECT_EQ(disk::GetXPE_Partition(*h.lib, 0), 3);
  EXPECT_EQ(disk::GetActivePartition(*h.lib, 0), 1);
  EXPECT_EQ(h.machine.traceLines(),
            (std::vector<std::string>{
                "[Dravik] GetXPE_Partition() Start Disc=0",
                "[Dravik] GetXPE_Partition() PartNum=1, LastOne=0",
                "[Dravik] GetXPE_Partition() PartNum=2, LastOne=1",
                "[Dravik] GetXPE_Partition() PartNum=3, LastOne=2",
                "[Dravik] GetXPE_Partition() PartNum=0, LastOne=3",
                "[Dravik] GetXPE_Partition() End nPartition=3",
                "[Dravik] GetActivePartition() Start nDisc=0",
                "[Dravik] GetActivePartition() End nPartition=1",
            }));
}

TEST(HostDiskLayout, LogicalDrivesFollowThePrimariesInChainOrder) {
  ScratchDir dir;
  const fs::path image = dir.path / "disk.img";
  MakeDisk(image, 64,
           "label: dos\n"
           "1: start=2048, size=8192, type=7\n"
           "2: start=10240, size=32768, type=5\n"
           "3: start=43008, size=8192, type=7, bootable\n"
           "5: start=12288, size=4096, type=7\n"
           "6: start=18432, size=4096, type=d7\n");
  const auto parts = DumpDisk(image);
  HostDiskLibrary h(image);
  const auto layout = LayoutOf(h);
  ASSERT_TRUE(layout);
  // Windows numbers the primaries first (1 and 2, the extended container gets none), then the
  // logical drives 5 and 6 of sfdisk's numbering as 3 and 4.
  EXPECT_EQ(Numbers(*layout), (std::vector<std::uint32_t>{1, 0, 2, 0, 3, 0, 0, 0, 4, 0, 0, 0}));
  ExpectSameAs(layout->entries[0], Part(parts, 1));
  ExpectSameAs(layout->entries[1], Part(parts, 2));
  ExpectSameAs(layout->entries[2], Part(parts, 3));
  ExpectSameAs(layout->entries[4], Part(parts, 5));
  ExpectSameAs(layout->entries[8], Part(parts, 6));
  // The first record's link to the second lies inside the container, before the last drive.
  EXPECT_EQ(layout->entries[5].partitionType, 0x05);
  EXPECT_GT(layout->entries[5].startingOffset, Part(parts, 5).start * 512);
  EXPECT_LT(layout->entries[5].startingOffset, Part(parts, 6).start * 512);
  EXPECT_FALSE(layout->entries[5].recognized);

  EXPECT_EQ(disk::GetXPE_Partition(*h.lib, 0), 4);
  EXPECT_EQ(disk::GetActivePartition(*h.lib, 0), 2);
  const auto lines = h.machine.traceLines();
  EXPECT_EQ(lines.size(), 2u + 12u + 2u);  // one PartNum line for each of the 12 entries
  EXPECT_EQ(lines[13], "[Dravik] GetXPE_Partition() End nPartition=4");
}

// Windows' container test takes only 0x05 and 0x0F: sfdisk makes the same chain behind a 0x85
// entry, but Windows numbers that entry as an ordinary partition and never reads the chain.
TEST(HostDiskLayout, OnlyTypes05And0FHoldLogicalDrives) {
  struct Case {
    const char* type;
    std::vector<std::uint32_t> numbers;
  };
  for (const Case& c : {Case{"5", {1, 0, 2, 0, 3, 0, 0, 0}}, Case{"f", {1, 0, 2, 0, 3, 0, 0, 0}},
                        Case{"85", {1, 2, 3, 0}}}) {
    ScratchDir dir;
    const fs::path image = dir.path / "disk.img";
    MakeDisk(image, 64,
             std::string("label: dos\n"
                         "1: start=2048, size=8192, type=7\n"
                         "2: start=10240, size=32768, type=") +
                 c.type +
                 "\n"
                 "3: start=43008, size=8192, type=7\n"
                 "5: start=12288, size=4096, type=7\n");
    ASSERT_EQ(DumpDisk(image).size(), 4u) << c.type;  // sfdisk wrote the logical drive
    HostDiskLibrary h(image);
    const auto layout = LayoutOf(h);
    ASSERT_TRUE(layout) << c.type;
    EXPECT_EQ(Numbers(*layout), c.numbers) << c.type;
    EXPECT_EQ(disk::GetXPE_Partition(*h.lib, 0), 3) << c.type;
  }
}

TEST(HostDiskLayout, TwoActiveEntriesTheFirstWins) {
  ScratchDir dir;
  const fs::path image = dir.path / "disk.img";
  MakeDisk(image, 32,
           "label: dos\n"
           "start=2048, size=8192, type=7\n"
           "size=8192, type=7, bootable\n"
           "size=8192, type=7, bootable\n");
  HostDiskLibrary h(image);
  EXPECT_EQ(disk::GetActivePartition(*h.lib, 0), 2);
}

TEST(HostDiskLayout, MoreThanFifteenEntriesDoNotFitTheRequest) {
  ScratchDir dir;
  const fs::path image = dir.path / "disk.img";
  MakeDisk(image, 64,
           "label: dos\n"
           "1: start=2048, size=8192, type=7, bootable\n"
           "2: start=10240, size=40960, type=5\n"
           "5: start=12288, size=4096, type=7\n"
           "6: start=18432, size=4096, type=7\n"
           "7: start=24576, size=4096, type=7\n");
  HostDiskLibrary h(image);
  EXPECT_FALSE(LayoutOf(h, 512));  // 8 + 16 * 32 bytes
  const auto larger = LayoutOf(h, 8 + 16 * 32);
  ASSERT_TRUE(larger);
  EXPECT_EQ(larger->entries.size(), 16u);
  EXPECT_EQ(disk::GetXPE_Partition(*h.lib, 0), 0);
  EXPECT_EQ(disk::GetActivePartition(*h.lib, 0), 0);
  EXPECT_EQ(h.machine.traceLines(),
            (std::vector<std::string>{"[Dravik] GetXPE_Partition() Start Disc=0",
                                      "[Dravik] GetXPE_Partition() End nPartition=0",
                                      "[Dravik] GetActivePartition() Start nDisc=0",
                                      "[Dravik] GetActivePartition() End nPartition=0"}));
}

TEST(HostDiskLayout, GptDiskAndMissingDiskHaveNoLayout) {
  ScratchDir dir;
  const fs::path image = dir.path / "gpt.img";
  MakeDisk(image, 32, "label: gpt\nstart=2048, size=8192, type=L\n");
  HostDiskLibrary gpt(image);
  EXPECT_FALSE(LayoutOf(gpt));
  EXPECT_EQ(disk::GetXPE_Partition(*gpt.lib, 0), 0);

  HostDiskLibrary missing(dir.path / "no-such.img");
  EXPECT_EQ(disk::GetXPE_Partition(*missing.lib, 0), 0);
  EXPECT_EQ(disk::GetActivePartition(*missing.lib, 0), 0);
  EXPECT_EQ(disk::GetDiskSize(*missing.lib, 0), 0);
  mbr::Sector sector{};
  EXPECT_EQ(disk::ReadMBR(*missing.lib, 0, sector), -1);
}

// Records that point back at themselves, at an earlier record or past the disk's end end the
// chain; every record read before that is reported.
TEST(HostDiskLayout, HostileExtendedChainsEnd) {
  auto entry = [](std::vector<std::uint8_t>& d, std::size_t sector, std::size_t slot, std::uint8_t type,
                  std::uint32_t first, std::uint32_t count) {
    testing::PutPartitionEntry(d, sector, slot, {0, type, first, count});
  };
  struct Case {
    const char* name;
    std::uint32_t secondLink;  // relative to the container, which starts at sector 100
    std::size_t entries;
  };
  const std::vector<Case> cases = {
      {"link to itself", 10, 12},          // records at 100, 110, then 110 again
      {"link to the first record", 0, 12},
      {"link past the end", 0x7FFFFFF0, 12},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> d(256 * 512);
    entry(d, 0, 0, 0x07, 1, 50);
    entry(d, 0, 1, 0x0F, 100, 150);
    entry(d, 100, 0, 0x07, 1, 5);
    entry(d, 100, 1, 0x05, 10, 20);
    entry(d, 110, 0, 0x07, 1, 5);
    entry(d, 110, 1, 0x05, c.secondLink, 20);
    const auto layout = platform::host::ComputeDriveLayout(d);
    ASSERT_TRUE(layout) << c.name;
    EXPECT_EQ(layout->entries.size(), c.entries) << c.name;
    EXPECT_EQ(layout->entries[8].startingOffset, 111u * 512) << c.name;
    EXPECT_EQ(layout->entries[8].partitionNumber, 3u) << c.name;
  }
  std::vector<std::uint8_t> outside(4 * 512);
  entry(outside, 0, 0, 0x05, 1000, 10);  // the container itself lies past the end
  const auto layout = platform::host::ComputeDriveLayout(outside);
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->entries.size(), 4u);
  EXPECT_FALSE(platform::host::ComputeDriveLayout(std::span<const std::uint8_t>{}));
}

TEST(HostDiskSize, SparseImagesOfEverySize) {
  ScratchDir dir;
  struct Case {
    std::uint64_t bytes;
    int expected;
  };
  const std::vector<Case> cases = {{500107862016ull, 476940}, {(1u << 20) - 1, 0}, {1u << 20, 1}};
  for (const auto& c : cases) {
    const fs::path image = dir.path / ("size-" + std::to_string(c.bytes) + ".img");
    std::ofstream(image, std::ios::binary).close();
    fs::resize_file(image, c.bytes);
    HostDiskLibrary h(image);
    EXPECT_EQ(disk::GetDiskSize(*h.lib, 0), c.expected) << c.bytes;
    EXPECT_EQ(h.machine.traceLines().back(),
              "[Dravik] GetDiskSize() End Disk Size=" + std::to_string(c.expected));
  }
}

TEST(HostVolume, LockIsExclusiveAndDismountAndUnlockNeedIt) {
  ScratchDir dir;
  fs::create_directory(dir.path / "drive_x");
  fs::create_directory_symlink(dir.path / "drive_x", dir.path / "x:");
  auto devices = platform::host::MakeDevices([&](std::u16string_view path) -> std::optional<std::string> {
    if (testing::Fold(path) == u"\\\\.\\x:") return (dir.path / "x:").string();
    return std::nullopt;
  });
  auto first = devices->openW(u"\\\\.\\X:", kGenericRead | kGenericWrite, kFileShareRead | kFileShareWrite, 0);
  auto second = devices->openW(u"\\\\.\\X:", kGenericRead | kGenericWrite, kFileShareRead | kFileShareWrite, 0);
  ASSERT_TRUE(first && second);
  EXPECT_FALSE(first->dismountVolume());
  EXPECT_FALSE(first->unlockVolume());
  EXPECT_TRUE(first->lockVolume());
  EXPECT_FALSE(second->lockVolume());
  EXPECT_TRUE(first->dismountVolume());
  EXPECT_TRUE(first->unlockVolume());
  EXPECT_TRUE(second->lockVolume());
  second.reset();  // a closed handle gives its lock up
  EXPECT_TRUE(first->lockVolume());
  EXPECT_FALSE(devices->openW(u"\\\\.\\Y:", kGenericRead, kFileShareRead, 0));
}

}  // namespace
}  // namespace dravik::hosttest
