// Sector 0, the disk size and the partition queries over the fake machine.
#include <gtest/gtest.h>

#include "disk/disk.h"
#include "fake_platform.h"

namespace dravik {
namespace {

using testing::FakeLibrary;
using platform::DriveLayout;
using platform::PartitionInfo;

constexpr char16_t kDisk0[] = u"\\\\.\\PhysicalDrive0";

std::vector<std::uint8_t> Pattern(std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return bytes;
}

TEST(Mbr, ReadAndWriteMoveExactlySectorZero) {
  FakeLibrary f;
  f.machine.disk(kDisk0).bytes = Pattern(4096);
  mbr::Sector sector{};
  ASSERT_EQ(disk::ReadMBR(*f.lib, 0, sector), 0);
  EXPECT_TRUE(std::equal(sector.begin(), sector.end(), f.machine.disk(kDisk0).bytes.begin()));

  mbr::Sector written{};
  written.fill(0x5A);
  ASSERT_EQ(disk::WriteMBR(*f.lib, 0, written), 0);
  const auto& bytes = f.machine.disk(kDisk0).bytes;
  EXPECT_TRUE(std::all_of(bytes.begin(), bytes.begin() + 512, [](auto b) { return b == 0x5A; }));
  EXPECT_EQ(bytes[512], Pattern(4096)[512]);  // nothing past the sector
  EXPECT_EQ(f.machine.open.handles, 0);
  EXPECT_TRUE(f.machine.traceLines().empty());  // neither traces
}

TEST(Mbr, EveryFailureStepGivesMinusOne) {
  const std::vector<std::string> readFaults = {"devices.openA", "device.shortRead"};
  for (const auto& fault : readFaults) {
    FakeLibrary f;
    f.machine.disk(kDisk0).bytes = Pattern(4096);
    f.machine.faults.fail(fault);
    mbr::Sector sector{};
    EXPECT_EQ(disk::ReadMBR(*f.lib, 0, sector), -1) << fault;
    EXPECT_EQ(f.machine.open.handles, 0) << fault;
  }
  const std::vector<std::string> writeFaults = {"devices.openA", "device.shortWrite", "device.write"};
  for (const auto& fault : writeFaults) {
    FakeLibrary f;
    f.machine.disk(kDisk0).bytes = Pattern(4096);
    f.machine.faults.fail(fault);
    mbr::Sector sector{};
    EXPECT_EQ(disk::WriteMBR(*f.lib, 0, sector), -1) << fault;
  }
  FakeLibrary f;  // a disk smaller than one sector reads short
  f.machine.disk(kDisk0).bytes = Pattern(100);
  mbr::Sector sector{};
  EXPECT_EQ(disk::ReadMBR(*f.lib, 0, sector), -1);
  EXPECT_EQ(disk::ReadMBR(*f.lib, 1, sector), -1);  // no such disk
}

TEST(DiskSize, WholeMegabytesRoundedDownAndTraced) {
  struct Case {
    std::size_t bytes;
    const char* fault;
    int expected;
  };
  const std::vector<Case> cases = {
      {(1u << 20) - 1, nullptr, 0}, {1u << 20, nullptr, 1}, {(3u << 20) + 5, nullptr, 3},
      {3u << 20, "devices.openW", 0}, {3u << 20, "device.diskSize", 0},
  };
  for (const auto& c : cases) {
    FakeLibrary f;
    f.machine.disk(kDisk0).bytes.resize(c.bytes);
    if (c.fault) f.machine.faults.fail(c.fault);
    EXPECT_EQ(disk::GetDiskSize(*f.lib, 0), c.expected) << c.bytes;
    EXPECT_EQ(f.machine.traceLines(),
              (std::vector<std::string>{"[Dravik] GetDiskSize() Start nDisc=0",
                                        "[Dravik] GetDiskSize() End Disk Size=" +
                                            std::to_string(c.expected)}));
    EXPECT_EQ(f.machine.open.handles, 0);
  }
}

// The reasons the command's reports give: each failing step of sector 0 and of the size query
// named, with its sentence.
TEST(DiskReasons, EachFailingStepSaysWhy) {
  struct Case {
    const char* fault;
    std::size_t bytes;
    std::string_view step;
    std::string message;
  };
  const std::vector<Case> sectorZero = {
      {"devices.openA", 4096, "disk", "\\\\.\\PhysicalDrive0 does not open"},
      {"device.read", 4096, "sector 0", "the read of sector 0 fails"},
      {nullptr, 100, "sector 0", "sector 0 gives 100 of its 512 bytes"},
  };
  for (const auto& c : sectorZero) {
    FakeLibrary f;
    f.machine.disk(kDisk0).bytes = Pattern(c.bytes);
    if (c.fault) f.machine.faults.fail(c.fault);
    mbr::Sector sector{};
    const Status read = disk::ReadSectorZero(*f.lib, 0, sector);
    ASSERT_FALSE(read.ok()) << c.message;
    EXPECT_EQ(read.error().code, Errc::kReadFailed);
    EXPECT_EQ(read.error().step, c.step);
    EXPECT_EQ(read.error().message, c.message);
  }
  const std::vector<Case> size = {
      {"devices.openW", 4096, "disk", "\\\\.\\PhysicalDrive0 does not open for reading and writing"},
      {"device.diskSize", 4096, "geometry", "the geometry request (IOCTL_DISK_GET_DRIVE_GEOMETRY_EX) fails"},
  };
  for (const auto& c : size) {
    FakeLibrary f;
    f.machine.disk(kDisk0).bytes = Pattern(c.bytes);
    f.machine.faults.fail(c.fault);
    const auto bytes = disk::DiskBytes(*f.lib, 0);
    ASSERT_FALSE(bytes.ok()) << c.message;
    EXPECT_EQ(bytes.error().step, c.step);
    EXPECT_EQ(bytes.error().message, c.message);
    EXPECT_TRUE(f.machine.traceLines().empty());
  }
  FakeLibrary f;
  f.machine.disk(kDisk0).bytes = Pattern(4096);
  const auto bytes = disk::DiskBytes(*f.lib, 0);
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(*bytes, 4096u);
}

PartitionInfo Entry(std::uint32_t number, bool boot = false) {
  PartitionInfo p;
  p.partitionNumber = number;
  p.bootIndicator = boot;
  p.recognized = number != 0;
  p.partitionType = number != 0 ? 0x07 : 0;
  return p;
}

DriveLayout Layout(std::vector<PartitionInfo> entries) {
  DriveLayout layout;
  layout.entries = std::move(entries);
  return layout;
}

TEST(Partitions, XpeIsTheHighestNumberWithOneLinePerEntry) {
  FakeLibrary f;
  f.machine.disk(kDisk0).layout = Layout({Entry(1, true), Entry(2), Entry(3), Entry(0)});
  EXPECT_EQ(disk::GetXPE_Partition(*f.lib, 0), 3);
  EXPECT_EQ(f.machine.traceLines(),
            (std::vector<std::string>{
                "[Dravik] GetXPE_Partition() Start Disc=0",
                "[Dravik] GetXPE_Partition() PartNum=1, LastOne=0",
                "[Dravik] GetXPE_Partition() PartNum=2, LastOne=1",
                "[Dravik] GetXPE_Partition() PartNum=3, LastOne=2",
                "[Dravik] GetXPE_Partition() PartNum=0, LastOne=3",
                "[Dravik] GetXPE_Partition() End nPartition=3",
            }));
  EXPECT_EQ(f.machine.open.handles, 0);
}

TEST(Partitions, ActiveIsTheFirstBootIndicator) {
  struct Case {
    const char* name;
    std::vector<PartitionInfo> entries;
    int expected;
  };
  const std::vector<Case> cases = {
      {"none active", {Entry(1), Entry(2), Entry(0), Entry(0)}, 0},
      {"second active", {Entry(1), Entry(2, true), Entry(0), Entry(0)}, 2},
      {"two active, first wins", {Entry(1), Entry(2, true), Entry(3, true), Entry(0)}, 2},
  };
  for (const auto& c : cases) {
    FakeLibrary f;
    f.machine.disk(kDisk0).layout = Layout(c.entries);
    EXPECT_EQ(disk::GetActivePartition(*f.lib, 0), c.expected) << c.name;
    EXPECT_EQ(f.machine.traceLines(),
              (std::vector<std::string>{"[Dravik] GetActivePartition() Start nDisc=0",
                                        "[Dravik] GetActivePartition() End nPartition=" +
                                            std::to_string(c.expected)}))
        << c.name;
  }
}

TEST(Partitions, UnreadableLayoutsGiveZeroWithOnlyStartAndEnd) {
  std::vector<PartitionInfo> sixteen;
  for (std::uint32_t i = 0; i < 16; ++i) sixteen.push_back(Entry(i % 4 == 3 ? 0 : i + 1, true));
  struct Case {
    const char* name;
    std::function<void(testing::FakePlatform&)> setup;
  };
  const std::vector<Case> cases = {
      {"no disk", [](testing::FakePlatform&) {}},
      {"open fails", [](testing::FakePlatform& m) {
         m.disk(kDisk0).layout = Layout({Entry(1, true)});
         m.faults.fail("devices.openW");
       }},
      {"request fails", [](testing::FakePlatform& m) { m.disk(kDisk0).layout.reset(); }},
      {"more than 15 entries", [&](testing::FakePlatform& m) { m.disk(kDisk0).layout = Layout(sixteen); }},
  };
  for (const auto& c : cases) {
    FakeLibrary f;
    c.setup(f.machine);
    EXPECT_EQ(disk::GetXPE_Partition(*f.lib, 0), 0) << c.name;
    EXPECT_EQ(disk::GetActivePartition(*f.lib, 0), 0) << c.name;
    EXPECT_EQ(f.machine.traceLines(),
              (std::vector<std::string>{"[Dravik] GetXPE_Partition() Start Disc=0",
                                        "[Dravik] GetXPE_Partition() End nPartition=0",
                                        "[Dravik] GetActivePartition() Start nDisc=0",
                                        "[Dravik] GetActivePartition() End nPartition=0"}))
        << c.name;
    EXPECT_EQ(f.machine.open.handles, 0) << c.name;
  }
}

}  // namespace
}  // namespace dravik
