// The boot partition switch, the boot-record tools and boot.ini over the fake machine.
#include <gtest/gtest.h>

#include <sstream>

#include "disk/boot_loader.h"
#include "disk/disk.h"
#include "fake_platform.h"
#include "mbr_builder.h"

namespace dravik {
namespace {

using testing::FakeLibrary;
using namespace platform::win;

constexpr char16_t kDisk0[] = u"\\\\.\\PhysicalDrive0";

// The published loader for entry 1, row by row as its table reads.
constexpr const char* kLoaderRows[] = {
    "FA 31 C0 8E D8 8E C0 BE 00 7C BF 00 7E 8E D0 89",
    "F4 FB B9 00 02 F3 A4 EA 1C 7E 00 00 BD BE 7F 88",
    "66 00 88 66 10 88 66 20 88 66 30 81 C5 00 00 C6",
    "46 00 80 8A 46 04 3C D7 74 07 3C DB 74 03 E9 05",
    "00 2C D0 88 46 04 B8 01 03 B9 01 00 BA 80 00 BB",
    "00 7E CD 13 B4 42 B2 80 BE 6F 7E 66 8B 5E 08 66",
    "89 1E 77 7E CD 13 72 05 EA 00 7C 00 00 EB FE 10",
    "00 01 00 00 7C 00 00 00 00 00 00 00 00 00 00 00",
};

TEST(BootLoader, ImageForEntryOneIsTheTableThenZeros) {
  std::vector<std::uint8_t> expected;
  for (const char* row : kLoaderRows) {
    std::istringstream in(row);
    for (unsigned v; in >> std::hex >> v;) expected.push_back(static_cast<std::uint8_t>(v));
  }
  expected.resize(440, 0);
  const auto image = disk::BootLoaderImage(1);
  ASSERT_TRUE(image);
  EXPECT_EQ(std::vector<std::uint8_t>(image->begin(), image->end()), expected);
  for (std::uint32_t n = 2; n <= 4; ++n) {
    auto other = disk::BootLoaderImage(n);
    ASSERT_TRUE(other);
    EXPECT_EQ((*other)[0x2D], (n - 1) * 16);
    (*other)[0x2D] = 0;
    EXPECT_EQ(*other, *image) << n;
  }
  EXPECT_FALSE(disk::BootLoaderImage(0));
  EXPECT_FALSE(disk::BootLoaderImage(5));
}

using mbr::TableEntry;

constexpr std::uint32_t kDiskSectors = 20480;  // 10 MiB: every entry of the tables below fits

// Each entry's first sector on the disk ends with 0x55 0xAA, as a formatted partition's does.
std::vector<std::uint8_t> DiskWith(const std::vector<TableEntry>& entries) {
  std::vector<std::uint8_t> disk = testing::MbrDisk(kDiskSectors * 512, entries);
  for (std::size_t i = 0; i < mbr::kBootCodeBytes; ++i) disk[i] = static_cast<std::uint8_t>(0xC0 + i % 13);
  bytes::StoreU32(disk, mbr::kDiskSignature, 0x78563412);
  for (const auto& e : entries) {
    const std::uint64_t end = (std::uint64_t{e.firstSector} + 1) * 512;
    if (e.firstSector != 0 && end <= disk.size()) bytes::StoreU16(disk, end - 2, mbr::kBootSignatureValue);
  }
  return disk;
}

const std::vector<TableEntry> kFourPrimaries = {
    {0x80, 0x07, 2048, 100}, {0, 0xD7, 4096, 100}, {0, 0x0B, 8192, 100}, {0, 0x83, 16384, 100}};

TEST(SetBootPartition, InstallsTheLoaderAndKeepsEverythingElse) {
  for (std::uint32_t n = 1; n <= 4; ++n) {
    FakeLibrary f;
    f.machine.disk(kDisk0).bytes = DiskWith(kFourPrimaries);
    const auto before = f.machine.disk(kDisk0).bytes;
    EXPECT_EQ(disk::SetBootPartition(*f.lib, n), 1);
    const auto& after = f.machine.disk(kDisk0).bytes;
    const auto image = disk::BootLoaderImage(n);
    EXPECT_TRUE(std::equal(image->begin(), image->end(), after.begin())) << n;
    EXPECT_TRUE(std::equal(before.begin() + 440, before.end(), after.begin() + 440)) << n;
    const std::string number = std::to_string(n);
    EXPECT_EQ(f.machine.traceLines(),
              (std::vector<std::string>{"[Dravik] SetBootPartition() Partition=" + number + " Begin",
                                        "[Dravik] SetBootPartition() Partition=" + number + " End"}));
    EXPECT_EQ(f.machine.open.handles, 0);
  }
}

TEST(SetBootPartition, RefusesWhatTheLoaderCouldNotBoot) {
  struct Case {
    const char* name;
    std::vector<TableEntry> table;
    std::uint32_t partition;
  };
  const std::vector<Case> cases = {
      {"number 0", kFourPrimaries, 0},
      {"number 5", kFourPrimaries, 5},
      {"number far out", kFourPrimaries, 0x80000001u},
      {"empty type", {{0x80, 0x07, 2048, 100}, {0, 0, 0, 0}}, 2},
      {"type but no first sector", {{0x80, 0x07, 2048, 100}, {0, 0x07, 0, 100}}, 2},
      {"extended CHS", {{0x80, 0x07, 2048, 100}, {0, 0x05, 4096, 100}}, 2},
      {"extended LBA", {{0x80, 0x07, 2048, 100}, {0, 0x0F, 4096, 100}}, 2},
      {"extended Linux", {{0x80, 0x07, 2048, 100}, {0, 0x85, 4096, 100}}, 2},
      {"GPT protective MBR", {{0, 0xEE, 1, 0xFFFFFFFF}}, 1},
      {"GPT protective entry beside a real one", {{0x80, 0x07, 2048, 100}, {0, 0xEE, 1, 100}}, 1},
  };
  for (const auto& c : cases) {
    FakeLibrary f;
    f.machine.disk(kDisk0).bytes = DiskWith(c.table);
    const auto before = f.machine.disk(kDisk0).bytes;
    EXPECT_EQ(disk::SetBootPartition(*f.lib, c.partition), 0) << c.name;
    EXPECT_EQ(f.machine.disk(kDisk0).bytes, before) << c.name;
    EXPECT_EQ(f.machine.faults.calls("device.write"), 0) << c.name;
    const std::string number = std::to_string(static_cast<int>(c.partition));
    EXPECT_EQ(f.machine.traceLines(),
              (std::vector<std::string>{
                  "[Dravik] SetBootPartition() Partition=" + number + " Begin",
                  "[Dravik] SetBootPartition() Partition=" + number + " Refused"}))
        << c.name;
    EXPECT_EQ(f.machine.open.handles, 0) << c.name;
  }
}

// The loader's read of a sector past the disk's end fails and it loops at every start; where
// the disk's size cannot be learned (Wine's geometry request on an image), the check is passed
// over.
TEST(SetBootPartition, AnEntryStartingPastTheDisksEndIsRefusedWhereTheSizeIsKnown) {
  struct Case {
    std::uint32_t first;
    const char* fault;
    int result;
  };
  const std::vector<Case> cases = {
      {kDiskSectors, nullptr, 0},         {kDiskSectors + 1, nullptr, 0},
      {0xFFFFFFFFu, nullptr, 0},          {kDiskSectors - 1, nullptr, 1},
      // Without the size the check is passed over, and the entry's first sector, which cannot
      // be read, refuses it.
      {kDiskSectors, "device.diskSize", 0}, {kDiskSectors, "devices.openW", 0},
      {kDiskSectors - 1, "device.diskSize", 1},
  };
  for (const auto& c : cases) {
    FakeLibrary f;
    f.machine.disk(kDisk0).bytes = DiskWith({{0x80, 0x07, 2048, 100}, {0, 0x07, c.first, 1}});
    if (c.fault) f.machine.faults.fail(c.fault);
    const auto before = f.machine.disk(kDisk0).bytes;
    const std::string name = std::to_string(c.first) + (c.fault ? c.fault : "");
    EXPECT_EQ(disk::SetBootPartition(*f.lib, 2), c.result) << name;
    EXPECT_EQ(f.machine.disk(kDisk0).bytes == before, c.result == 0) << name;
    EXPECT_EQ(f.machine.traceLines().back(),
              c.result ? "[Dravik] SetBootPartition() Partition=2 End" : "[Dravik] SetBootPartition() Partition=2 Refused")
        << name;
    EXPECT_EQ(f.machine.open.handles, 0) << name;
  }
}

// The loader jumps into the entry's first sector: one that is blank (a partition never
// formatted), lacks 0x55 0xAA or cannot be read is refused before sector 0 is written, since
// the loader would run into its own copy and write that back without the table's signature.
TEST(SetBootPartition, AnEntryWithoutABootSectorIsRefused) {
  struct Case {
    const char* name;
    std::function<void(testing::FakePlatform&)> setup;
  };
  const std::uint64_t signature = 4096 * 512 + 510;  // entry 2's first sector
  const std::vector<Case> cases = {
      {"blank", [&](testing::FakePlatform& m) { bytes::StoreU16(m.disk(kDisk0).bytes, signature, 0); }},
      {"0xAA 0x55", [&](testing::FakePlatform& m) { bytes::StoreU16(m.disk(kDisk0).bytes, signature, 0x55AA); }},
      {"signature one byte early", [&](testing::FakePlatform& m) {
         bytes::StoreU16(m.disk(kDisk0).bytes, signature, 0);
         bytes::StoreU16(m.disk(kDisk0).bytes, signature - 1, mbr::kBootSignatureValue);
       }},
      {"read fails", [](testing::FakePlatform& m) { m.faults.failAfter("device.read", 1, 1); }},
      {"read comes short", [](testing::FakePlatform& m) { m.faults.failAfter("device.shortRead", 1, 1); }},
      {"seek fails", [](testing::FakePlatform& m) { m.faults.fail("device.seek"); }},
      {"no positioning function", [](testing::FakePlatform& m) { m.positioningAvailable = false; }},
      {"disk does not open again", [](testing::FakePlatform& m) { m.faults.failAfter("devices.openA", 1, 1); }},
  };
  for (const auto& c : cases) {
    FakeLibrary f;
    f.machine.disk(kDisk0).bytes = DiskWith(kFourPrimaries);
    c.setup(f.machine);
    const auto before = f.machine.disk(kDisk0).bytes;
    EXPECT_EQ(disk::SetBootPartition(*f.lib, 2), 0) << c.name;
    EXPECT_EQ(f.machine.disk(kDisk0).bytes, before) << c.name;
    EXPECT_EQ(f.machine.faults.calls("device.write"), 0) << c.name;
    EXPECT_EQ(f.machine.traceLines(),
              (std::vector<std::string>{"[Dravik] SetBootPartition() Partition=2 Begin",
                                        "[Dravik] SetBootPartition() Partition=2 Refused"}))
        << c.name;
    EXPECT_EQ(f.machine.open.handles, 0) << c.name;
  }
}

TEST(SetBootPartition, ReadAndWriteFailuresAreTracedAndReported) {
  struct Case {
    const char* fault;
    int times;
    const char* line;
  };
  const std::vector<Case> cases = {
      {"devices.openA", 1, "[Dravik] SetBootPartition() Read MBR failed"},
      {"device.shortRead", 1, "[Dravik] SetBootPartition() Read MBR failed"},
      {"device.read", 1, "[Dravik] SetBootPartition() Read MBR failed"},
      {"device.shortWrite", 1, "[Dravik] SetBootPartition() Write MBR failed"},
      {"device.write", 1, "[Dravik] SetBootPartition() Write MBR failed"},
  };
  for (const auto& c : cases) {
    FakeLibrary f;
    f.machine.disk(kDisk0).bytes = DiskWith(kFourPrimaries);
    f.machine.faults.fail(c.fault, c.times);
    EXPECT_EQ(disk::SetBootPartition(*f.lib, 2), 0) << c.fault;
    EXPECT_EQ(f.machine.traceLines(),
              (std::vector<std::string>{"[Dravik] SetBootPartition() Partition=2 Begin", c.line}))
        << c.fault;
    EXPECT_EQ(f.machine.open.handles, 0);
  }
}

// --- SetMBR ------------------------------------------------------------------------------------

platform::PartitionInfo Numbered(std::uint32_t number, bool boot) {
  platform::PartitionInfo p;
  p.partitionNumber = number;
  p.bootIndicator = boot;
  p.recognized = number != 0;
  return p;
}

void ThreePrimaries(testing::FakePlatform& m) {
  platform::DriveLayout layout;
  layout.entries = {Numbered(1, false), Numbered(2, true), Numbered(3, false), Numbered(0, false)};
  m.disk(kDisk0).layout = layout;
}

constexpr char16_t kTagwell[] = u"C:\\Program Files\\Vendor\\Tagwell.exe";
constexpr char16_t kBootcast[] = u"C:\\Program Files\\Vendor\\Bootcast.exe";
constexpr char16_t kBootcastArgs[] = u"/INI \"C:\\Program Files\\Vendor\\BOOTCAST.INI\" /Q";

TEST(SetMBR, DefaultsFromTheLayoutThenBothToolsInOrder) {
  FakeLibrary f;
  ThreePrimaries(f.machine);
  EXPECT_EQ(disk::SetMBR(*f.lib, 0, u"Model X", 0, 0), 1);
  ASSERT_EQ(f.machine.launches.size(), 2u);
  EXPECT_EQ(f.machine.launches[0].record.file, kTagwell);
  EXPECT_EQ(f.machine.launches[0].record.parameters, u"3");
  EXPECT_EQ(f.machine.launches[0].waits, std::vector<std::uint32_t>{kInfinite});
  EXPECT_EQ(f.machine.launches[1].record.file, kBootcast);
  EXPECT_EQ(f.machine.launches[1].record.parameters, kBootcastArgs);
  EXPECT_EQ(f.machine.launches[1].waits, std::vector<std::uint32_t>{kInfinite});
  const auto lines = f.machine.traceLines();
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines.front(), "[Dravik] SetMBR() Disc=0, ModelName=Model X, First=0, Second=0");
  const std::vector<std::string> tail(lines.end() - 5, lines.end());
  EXPECT_EQ(tail, (std::vector<std::string>{
                      "[Dravik] SetMBR() ActivePartition=2",
                      "[Dravik] SetMBR() XPePartition=3",
                      "[Dravik] SetMBR() File=C:\\Program Files\\Vendor\\Tagwell.exe, Param=3",
                      "[Dravik] SetMBR() File=C:\\Program Files\\Vendor\\Bootcast.exe, Param=/INI "
                      "\"C:\\Program Files\\Vendor\\BOOTCAST.INI\" /Q",
                      "[Dravik] SetMBR() End Successed"}));
  EXPECT_EQ(f.machine.open.handles, 0);
}

TEST(SetMBR, GivenNumbersAreNotLookedUp) {
  FakeLibrary f;
  ThreePrimaries(f.machine);
  EXPECT_EQ(disk::SetMBR(*f.lib, 0, u"M", 1, 7), 1);
  EXPECT_EQ(f.machine.faults.calls("devices.openW"), 0);
  ASSERT_EQ(f.machine.launches.size(), 2u);
  EXPECT_EQ(f.machine.launches[0].record.parameters, u"7");
  const auto lines = f.machine.traceLines();
  EXPECT_EQ(lines[1], "[Dravik] SetMBR() ActivePartition=1");
  EXPECT_EQ(lines[2], "[Dravik] SetMBR() XPePartition=7");

  FakeLibrary g;  // only the missing one is looked up
  ThreePrimaries(g.machine);
  EXPECT_EQ(disk::SetMBR(*g.lib, 0, u"M", 4, 0), 1);
  for (const auto& line : g.machine.traceLines()) EXPECT_EQ(line.find("GetActivePartition"), std::string::npos);
  EXPECT_EQ(g.machine.launches[0].record.parameters, u"3");
}

TEST(SetMBR, FailsBeforeAnyToolWithoutXpeNumberOrDirectoryOrRoom) {
  struct Case {
    const char* name;
    std::function<void(testing::FakePlatform&)> setup;
  };
  const std::vector<Case> cases = {
      {"no partition on the disk", [](testing::FakePlatform& m) { m.disk(kDisk0).layout = platform::DriveLayout{}; }},
      {"no disk", [](testing::FakePlatform&) {}},
      {"no module directory", [](testing::FakePlatform& m) {
         ThreePrimaries(m);
         m.faults.fail("system.moduleFileName");
       }},
      {"tool path over 260", [](testing::FakePlatform& m) {
         ThreePrimaries(m);
         m.moduleFile = u"C:\\" + std::u16string(245, u'd') + u"\\Dravik.dll";
       }},
      {"installer command line over 260", [](testing::FakePlatform& m) {
         ThreePrimaries(m);
         m.moduleFile = u"C:\\" + std::u16string(235, u'd') + u"\\Dravik.dll";
       }},
  };
  for (const auto& c : cases) {
    FakeLibrary f;
    c.setup(f.machine);
    EXPECT_EQ(disk::SetMBR(*f.lib, 0, u"M", 0, 0), 0) << c.name;
    EXPECT_TRUE(f.machine.launches.empty()) << c.name;
    EXPECT_EQ(f.machine.traceLines().back(), "[Dravik] SetMBR() End Failed") << c.name;
  }
}

TEST(SetMBR, AToolThatDoesNotStartFailsTheCallButBothAreTried) {
  for (const char16_t* missing : {kTagwell, kBootcast}) {
    FakeLibrary f;
    ThreePrimaries(f.machine);
    f.machine.program(missing).starts = false;
    EXPECT_EQ(disk::SetMBR(*f.lib, 0, u"M", 0, 0), 0);
    ASSERT_EQ(f.machine.launches.size(), 2u);
    EXPECT_EQ(f.machine.launches[0].record.file, kTagwell);
    EXPECT_EQ(f.machine.launches[1].record.file, kBootcast);
    EXPECT_EQ(f.machine.traceLines().back(), "[Dravik] SetMBR() End Failed");
    EXPECT_EQ(f.machine.open.handles, 0);
  }
  FakeLibrary f;  // a tool's own failure is not ours to judge
  ThreePrimaries(f.machine);
  f.machine.program(kTagwell).waitResults = {kWaitFailed};
  EXPECT_EQ(disk::SetMBR(*f.lib, 0, u"M", 0, 0), 1);
}

// --- ChangeBootIni -----------------------------------------------------------------------------

constexpr char16_t kBootIni[] = u"C:\\boot.ini";
constexpr std::uint32_t kBootIniAttributes =
    kFileAttributeReadOnly | kFileAttributeHidden | kFileAttributeSystem;

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }
std::string Text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

const std::string kRealBootIni =
    "[boot loader]\r\n"
    "timeout=30\r\n"
    "default=multi(0)disk(0)rdisk(0)partition(1)\\WINDOWS\r\n"
    "[operating systems]\r\n"
    "multi(0)disk(0)rdisk(0)partition(1)\\WINDOWS=\"Microsoft Windows XP Professional\" "
    "/noexecute=optin /fastdetect\r\n"
    "multi(0)disk(0)rdisk(1)PARTITION(2)\\WINNT=\"Windows 2000\" /fastdetect\r\n"
    "signature(8b467c12)disk(1)rdisk(0)Partition(3)\\WINDOWS=\"Recovery\" /safeboot:minimal\r\n"
    "C:\\CMDCONS\\BOOTSECT.DAT=\"Microsoft Windows Recovery Console\" /cmdcons\r\n";

TEST(ChangeBootIni, PatchesEveryMarkerAndNothingElse) {
  struct Case {
    const char* name;
    std::string before, after;
    int partition;
  };
  const std::vector<Case> cases = {
      {"two lines", "default=multi(0)disk(0)rdisk(0)partition(1)\\WINDOWS\r\n"
                    "multi(0)disk(0)rdisk(0)partition(1)\\WINDOWS=\"XP\"\r\n",
       "default=multi(0)disk(0)rdisk(0)partition(2)\\WINDOWS\r\n"
       "multi(0)disk(0)rdisk(0)partition(2)\\WINDOWS=\"XP\"\r\n", 2},
      {"any case", "PARTITION(1) PaRtItIoN(4)", "PARTITION(9) PaRtItIoN(9)", 9},
      {"marker in the last bytes", "x partition(1", "x partition(3", 3},
      {"file of only a marker", "partition(1", "partition(5", 5},
      {"marker without its byte", "abc partition(", "abc partition(", 2},
      {"no marker, short file", "tiny", "tiny", 2},
      {"a real boot.ini", kRealBootIni,
       [] {
         std::string s = kRealBootIni;
         for (auto p : {"partition(1)", "partition(1)", "PARTITION(2)", "Partition(3)"}) {
           const auto at = s.find(p);
           s[at + 10] = '4';
         }
         return s;
       }(),
       4},
  };
  for (const auto& c : cases) {
    FakeLibrary f;
    f.machine.addFile(kBootIni, Bytes(c.before), kBootIniAttributes);
    EXPECT_EQ(disk::ChangeBootIni(*f.lib, "C:\\boot.ini", c.partition), 1) << c.name;
    EXPECT_EQ(Text(f.machine.file(kBootIni)->bytes), c.after) << c.name;
    EXPECT_EQ(f.machine.file(kBootIni)->attributes, kBootIniAttributes) << c.name;
    EXPECT_EQ(f.machine.traceLines(),
              (std::vector<std::string>{
                  "[Dravik] ChangeBootIni() Path=C:\\boot.ini, Partition=" + std::to_string(c.partition),
                  "[Dravik] ChangeBootIni() End Successed"}))
        << c.name;
    EXPECT_EQ(f.machine.open.handles, 0) << c.name;
  }
}

TEST(ChangeBootIni, FailuresChangeNothingAndRestoreTheAttributes) {
  const std::string two = "default=multi(0)disk(0)rdisk(0)partition(1)\\WINDOWS\r\n";
  struct Case {
    const char* name;
    std::string content;
    int partition;
    const char* fault;
    bool contentKept;
  };
  const std::vector<Case> cases = {
      {"partition 0", two, 0, nullptr, true},
      {"partition 10", two, 10, nullptr, true},
      {"negative partition", two, -1, nullptr, true},
      {"two-digit number in the file", two + "multi(0)disk(0)rdisk(0)partition(12)\\X=\"Y\"\r\n", 2,
       nullptr, true},
      {"empty file", "", 2, nullptr, true},
      {"open fails", two, 2, "files.openW", true},
      {"size fails", two, 2, "file.size", true},
      {"read fails", two, 2, "file.read", true},
      {"write fails (a full volume)", two, 2, "file.write", true},
      {"short write (a volume that fills up part-way)", two, 2, "file.shortWrite", true},
      {"flush fails", two, 2, "file.flush", true},
      {"close fails", two, 2, "file.close", true},
      {"the new file cannot be made", two, 2, "second files.openW", true},
      {"replacement fails", two, 2, "files.replaceW", true},
  };
  for (const auto& c : cases) {
    FakeLibrary f;
    f.machine.addFile(kBootIni, Bytes(c.content), kBootIniAttributes);
    if (c.fault && std::string(c.fault) == "second files.openW") {
      f.machine.faults.failAfter("files.openW", 1);
    } else if (c.fault) {
      f.machine.faults.fail(c.fault);
    }
    EXPECT_EQ(disk::ChangeBootIni(*f.lib, "C:\\boot.ini", c.partition), 0) << c.name;
    if (c.contentKept) { EXPECT_EQ(Text(f.machine.file(kBootIni)->bytes), c.content) << c.name; }
    EXPECT_EQ(f.machine.file(kBootIni)->attributes, kBootIniAttributes) << c.name;
    EXPECT_EQ(f.machine.traceLines().back(), "[Dravik] ChangeBootIni() End Failed") << c.name;
    EXPECT_EQ(f.machine.traceLines().size(), 2u) << c.name;
    EXPECT_EQ(f.machine.open.handles, 0) << c.name;
    EXPECT_FALSE(f.machine.hasFile(u"C:\\boot.ini.new")) << c.name;
  }
}

TEST(ChangeBootIni, MissingFileNullPathAndLongPathFail) {
  FakeLibrary f;
  EXPECT_EQ(disk::ChangeBootIni(*f.lib, "C:\\missing.ini", 2), 0);
  EXPECT_EQ(disk::ChangeBootIni(*f.lib, nullptr, 2), 0);
  const std::string longPath = "C:\\" + std::string(300, 'd') + "\\boot.ini";
  f.machine.addFile(testing::Widen(longPath), Bytes("partition(1)"));
  EXPECT_EQ(disk::ChangeBootIni(*f.lib, longPath.c_str(), 2), 0);
  EXPECT_EQ(Text(f.machine.file(testing::Widen(longPath))->bytes), "partition(1)");
  const auto lines = f.machine.traceLines();
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[2], "[Dravik] ChangeBootIni() Path=(null), Partition=2");
  for (std::size_t i = 1; i < lines.size(); i += 2) EXPECT_EQ(lines[i], "[Dravik] ChangeBootIni() End Failed");
}

}  // namespace
}  // namespace dravik
