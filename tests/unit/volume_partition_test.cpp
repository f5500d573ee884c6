// CreatePartition, ShowKXDPartitionAndDelHiberFile and HideAndDismountKXDPartition over the
// fake platform: a disk 0 whose NTFS volume holds the settings file on one table entry.
#include <gtest/gtest.h>

#include <functional>

#include "fake_platform.h"
#include "disk/disk.h"
#include "ntfs/ntfs.h"
#include "ntfs_image_builder.h"
#include "volume/volume.h"

namespace dravik {
namespace {

using testing::FakeLibrary;
using namespace platform::win;

constexpr char16_t kDiskpart[] = u"C:\\WINDOWS\\system32\\Diskpart.exe";
constexpr char16_t kLetrim[] = u"C:\\Program Files\\Vendor\\Letrim.exe";
constexpr std::uint32_t kStart = 63;  // the volume's first sector

// Disk 0 of 8 MiB: "znkxd.ini" (holding "XPE", unless `settings` is false) in the NTFS volume
// of table entry `entry`, and a drive layout that gives that partition the number `number` (0:
// no layout entry there).
struct XpeDisk : FakeLibrary {
  XpeDisk(int entry, std::uint32_t number, bool settings = true) {
    testing::NtfsImageBuilder b(4096, kStart, entry);
    if (settings) b.AddFile(u"znkxd.ini", std::vector<std::uint8_t>{'X', 'P', 'E'}, true);
    testing::FakeDisk& d = machine.disk(u"\\\\.\\PhysicalDrive0");
    d.bytes = b.Build();
    d.bytes.resize(8u << 20);
    platform::DriveLayout layout;
    layout.entries.push_back({1u << 20, 1u << 20, 0, 1, 0x07, false, true});  // elsewhere
    if (number != 0) layout.entries.push_back({kStart * 512ull, 0x10000 * 512ull, kStart, number, 0x07, false, true});
    d.layout = layout;
    machine.program(kDiskpart).onStart = [this] {
      const testing::FakeFile* f = machine.file(u"C:\\Partition.txt");
      scripts.push_back(f ? std::string(f->bytes.begin(), f->bytes.end()) : "<none>");
    };
    machine.addFile(kLetrim);
  }
  std::vector<std::string> scripts;  // what Diskpart found at each start
};

// The search's line for an entry without the settings file.
std::string NoFile(int i) {
  return "[Dravik] CreatePartition() Delete Num=" + std::to_string(i) + ", Data=(null) EmbSize=0";
}
std::string NoFileShown(int i) {
  return "[Dravik] ShowKXDPartitionAndDelHiberFile() Num=" + std::to_string(i) + ", Data=(null) Size=0";
}

TEST(CreatePartition, DeletesAndCreatesThePartitionThatHoldsTheSettingsFile) {
  struct Case {
    std::uint32_t number;  // as Windows numbers the partition of entry 3
    std::string select;
  };
  // Entry 3 is partition 4 on the common layout, and partition 2 when slots 1 and 2 are empty.
  for (const Case& c : {Case{4, "select partition 4"}, Case{2, "select partition 2"}}) {
    XpeDisk f(3, c.number);
    std::u16string letter = u"Q";
    EXPECT_EQ(volume::CreatePartition(*f.lib, 0, 0, 0, 5000, letter), static_cast<int>(std::max(c.number, 1u)));
    EXPECT_EQ(letter, u"X");
    const std::string script = "select disk 0\r\n" + c.select +
                               "\r\ndelete partition override noerr\r\n"
                               "create partition primary offset = -4992 noerr\r\n"
                               "assign letter = X noerr\r\n";
    EXPECT_EQ(f.scripts, (std::vector<std::string>{script}));
    ASSERT_EQ(f.machine.launches.size(), 1u);
    EXPECT_EQ(f.machine.launches[0].record.parameters, u"/s C:\\Partition.txt");
    EXPECT_FALSE(f.machine.hasFile(u"C:\\Partition.txt"));
    EXPECT_EQ(f.machine.sleeps, (std::vector<std::uint32_t>{15000}));
    const std::vector<std::string> lines = f.machine.traceLines();
    const std::vector<std::string> head = {
        "[Dravik] CreatePartition() Disk=0, Type=0, Offset=0, Size=5000, DrvLetter=Q",
        NoFile(0), NoFile(1), NoFile(2),
        "[Dravik] CreatePartition() Delete Num=3, Data=XPE EmbSize=3",
        "[Dravik] GetDiskSize() Start nDisc=0",
        "[Dravik] GetDiskSize() End Disk Size=8",
        "[Dravik] CreatePartition() Delete Command=select disk 0\n",
        "[Dravik] CreatePartition() Delete Command=" + c.select + "\n",
        "[Dravik] CreatePartition() Delete Command=delete partition override noerr\n",
        "[Dravik] CreatePartition() Command=create partition primary offset = -4992 noerr\n",
        "[Dravik] CreatePartition() Command=assign letter = X noerr\n",
        "[Dravik] CreatePartition() Execute create partition=00000000",
        "[Dravik] GetXPE_Partition() Start Disc=0"};
    ASSERT_GE(lines.size(), head.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + static_cast<long>(head.size())), head);
    EXPECT_TRUE(f.machine.open.allClosed());
  }
}

TEST(CreatePartition, WithoutTheSettingsFileOnlyTypeOneOffsetZeroCreates) {
  XpeDisk f(3, 0, false);
  std::u16string letter = u"Q";
  static_cast<void>(volume::CreatePartition(*f.lib, 0, 1, 0, 5, letter));  // the script and its run are what is looked at
  EXPECT_EQ(f.scripts, (std::vector<std::string>{"select disk 0\r\n"
                                                 "create partition primary offset = 3 noerr\r\n"
                                                 "assign letter = X noerr\r\n"}));
  EXPECT_EQ(letter, u"X");

  for (const auto& [type, offset, size] : {std::tuple{2, 0, 5}, {1, 1, 5}, {1, 0, 0}, {1, 0, -5}}) {
    XpeDisk g(3, 0, false);
    // A script someone left or planted there is not run.
    g.machine.addFile(u"C:\\Partition.txt", {'c', 'l', 'e', 'a', 'n'});
    std::u16string kept = u"Q";
    EXPECT_EQ(volume::CreatePartition(*g.lib, 0, type, offset, size, kept), 1);
    EXPECT_EQ(kept, u"Q");
    EXPECT_TRUE(g.machine.launches.empty());
    EXPECT_TRUE(g.machine.sleeps.empty());
    EXPECT_EQ(g.machine.traceLines().back(), "[Dravik] GetXPE_Partition() End nPartition=1");
  }
}

// The number of the entry that holds the settings file: from a layout too long for the first
// request (36 logical drives), from the four slots where no layout can be had at all, and,
// where none can be had, no script, no Diskpart and the failure value rather than the
// create-only script beside the partition that holds the settings.
TEST(CreatePartition, TheSettingsEntrysNumberOrNothingRuns) {
  struct Case {
    const char* name;
    std::uint32_t number;  // the layout's number for entry 3; 0: none starts there
    bool longLayout, noLayout;
    std::string select;  // "": nothing may run
  };
  const std::vector<Case> cases = {
      {"layout of 148 entries", 40, true, false, "select partition 40"},
      {"no layout: the slots", 4, false, true, "select partition 1"},
      {"no layout entry there", 0, false, false, ""},
  };
  for (const auto& c : cases) {
    XpeDisk f(3, c.number);
    testing::FakeDisk& d = f.machine.disk(u"\\\\.\\PhysicalDrive0");
    if (c.longLayout) {
      for (std::uint32_t n = 2; d.layout->entries.size() < 148; ++n)
        d.layout->entries.push_back({(100ull + n) << 20, 1u << 20, 0, n, 0x07, false, true});
    }
    if (c.noLayout) d.layout.reset();
    std::u16string letter = u"Q";
    const int result = volume::CreatePartition(*f.lib, 0, 1, 0, 5, letter);
    if (c.select.empty()) {
      EXPECT_EQ(result, 0) << c.name;
      EXPECT_TRUE(f.machine.launches.empty()) << c.name;
      EXPECT_TRUE(f.machine.sleeps.empty()) << c.name;
      EXPECT_FALSE(f.machine.hasFile(u"C:\\Partition.txt")) << c.name;
      EXPECT_EQ(letter, u"Q") << c.name;
      EXPECT_EQ(f.machine.traceLines().back(),
                "[Dravik] CreatePartition() Delete Num=3 No partition number, End Failed")
          << c.name;
    } else {
      ASSERT_EQ(f.scripts.size(), 1u) << c.name;
      EXPECT_EQ(f.scripts[0], "select disk 0\r\n" + c.select +
                                  "\r\ndelete partition override noerr\r\n"
                                  "create partition primary offset = 3 noerr\r\n"
                                  "assign letter = X noerr\r\n")
          << c.name;
    }
    EXPECT_TRUE(f.machine.open.allClosed()) << c.name;
  }
}

// The disk size unknown while the settings entry is at hand: no script at all, even when a later
// request would learn the size, or the create-only script would add a second XPE partition.
TEST(CreatePartition, ASettingsEntryWithoutTheDiskSizeWritesNoCreateOnlyScript) {
  // The raw reader asks for the size too: the call to fail is the first one after its.
  XpeDisk probe(3, 4);
  std::u16string unused = u"Q";
  static_cast<void>(volume::CreatePartition(*probe.lib, 0, 1, 0, 5, unused));  // the script and its run are what is looked at
  const int readerCalls = probe.machine.faults.calls("device.diskSize") - 1;
  ASSERT_GE(readerCalls, 0);

  XpeDisk f(3, 4);
  f.machine.faults.failAfter("device.diskSize", readerCalls, 1);
  std::u16string letter = u"Q";
  EXPECT_EQ(volume::CreatePartition(*f.lib, 0, 1, 0, 5, letter), 4);
  EXPECT_TRUE(f.scripts.empty());
  EXPECT_TRUE(f.machine.launches.empty());
  EXPECT_FALSE(f.machine.hasFile(u"C:\\Partition.txt"));
  EXPECT_EQ(letter, u"Q");
  EXPECT_TRUE(f.machine.open.allClosed());
}

TEST(CreatePartition, WaitsForTheOneDiskpartWindowAfterWindow) {
  XpeDisk f(3, 4);
  f.machine.program(kDiskpart).waitResults = {kWaitTimeout, kWaitTimeout, kWaitObject0};
  std::u16string letter = u"Q";
  static_cast<void>(volume::CreatePartition(*f.lib, 0, 0, 0, 5000, letter));  // the script and its run are what is looked at
  ASSERT_EQ(f.machine.launches.size(), 1u);
  EXPECT_EQ(f.machine.launches[0].waits, (std::vector<std::uint32_t>{20000, 20000, 20000}));
  std::vector<std::string> executes;
  for (const auto& l : f.machine.traceLines())
    if (l.find("Execute") != std::string::npos) executes.push_back(l.substr(l.find('=') + 1));
  EXPECT_EQ(executes, (std::vector<std::string>{"0x000102", "0x000102", "00000000"}));
}

TEST(CreatePartition, ADiskpartThatDoesNotStartOrAFailedWaitEndsTheWaiting) {
  for (const bool starts : {false, true}) {
    XpeDisk f(3, 4);
    f.machine.program(kDiskpart).starts = starts;
    f.machine.program(kDiskpart).waitResults = {kWaitFailed};
    std::u16string letter = u"Q";
    EXPECT_EQ(volume::CreatePartition(*f.lib, 0, 0, 0, 5000, letter), 4);
    EXPECT_EQ(f.machine.launches.size(), 1u) << "never started again";
    EXPECT_NE(std::find(f.machine.traceLines().begin(), f.machine.traceLines().end(),
                        "[Dravik] CreatePartition() Execute create partition=0xffffffff"),
              f.machine.traceLines().end());
    EXPECT_FALSE(f.machine.hasFile(u"C:\\Partition.txt"));
    EXPECT_EQ(f.machine.sleeps, (std::vector<std::uint32_t>{15000}));
  }
}

// A script that cannot be written, for either layout: a folder or a read-only file in the way,
// a full volume (the write failing or coming short), a close or the read-back failing. Nothing
// runs, the letter is kept, and the result says so.
TEST(CreatePartition, AScriptNotWrittenWholeIsNeverRun) {
  struct Cause {
    const char* what;
    std::function<void(testing::FakePlatform&)> plant;
  };
  const std::vector<Cause> causes = {
      {"a folder", [](testing::FakePlatform& m) { m.addDirectory(u"C:\\Partition.txt"); }},
      {"a read-only file", [](testing::FakePlatform& m) { m.addFile(u"C:\\Partition.txt", {'x'}, kFileAttributeReadOnly); }},
      {"a full volume", [](testing::FakePlatform& m) { m.faults.fail("file.write"); }},
      {"a short write", [](testing::FakePlatform& m) { m.faults.fail("file.shortWrite"); }},
      {"a failed close", [](testing::FakePlatform& m) { m.faults.fail("file.close"); }},
      {"a failed read-back", [](testing::FakePlatform& m) { m.faults.fail("file.read"); }},
  };
  for (const bool deleting : {true, false}) {
    for (const auto& cause : causes) {
      XpeDisk f(3, 4, deleting);
      cause.plant(f.machine);
      std::u16string letter = u"Q";
      EXPECT_EQ(volume::CreatePartition(*f.lib, 0, 1, 0, 5, letter), 0) << cause.what;
      EXPECT_EQ(letter, u"Q") << cause.what;
      EXPECT_TRUE(f.machine.launches.empty()) << cause.what;
      EXPECT_TRUE(f.machine.sleeps.empty()) << cause.what;
      EXPECT_EQ(f.machine.traceLines().back(), "[Dravik] CreatePartition() C:\\Partition.txt not written, End Failed")
          << cause.what;
      const testing::FakeFile* left = f.machine.file(u"C:\\Partition.txt");
      EXPECT_TRUE(left == nullptr || left->directory || left->bytes == std::vector<std::uint8_t>{'x'}) << cause.what;
      EXPECT_TRUE(f.machine.open.allClosed()) << cause.what << ": " << f.machine.open.describe();
    }
  }
}

// Another process trying to write, delete or rename the script at each step, from its creation
// to Diskpart's end: refused throughout, and the script Diskpart reads is the one written.
TEST(CreatePartition, NobodyChangesTheScriptFromItsCreationToDiskpartsEnd) {
  const auto intrude = [](testing::FakePlatform& m) {
    auto& files = m.ports().files;
    const bool written = files.openW(u"C:\\Partition.txt", kGenericWrite,
                                     kFileShareRead | kFileShareWrite | kFileShareDelete, kOpenExisting,
                                     kFileAttributeNormal, platform::FileSecurity::Default) != nullptr;
    const bool deleted = files.deleteW(u"C:\\Partition.txt");
    const bool renamed = m.rename(u"C:\\Partition.txt", u"C:\\Other.txt");
    return !written && !deleted && !renamed;
  };
  // Each write of a line, and Diskpart's own run.
  for (int step = 1; step <= 6; ++step) {
    XpeDisk f(3, 4);
    bool refused = false;
    if (step <= 5) {
      f.machine.faults.at("file.write", step, [&] { refused = intrude(f.machine); });
    } else {
      f.machine.program(kDiskpart).onStart = [&] {
        refused = intrude(f.machine);
        const testing::FakeFile* s = f.machine.file(u"C:\\Partition.txt");
        f.scripts.push_back(s ? std::string(s->bytes.begin(), s->bytes.end()) : "<none>");
      };
    }
    std::u16string letter = u"Q";
    EXPECT_EQ(volume::CreatePartition(*f.lib, 0, 0, 0, 5, letter), 4) << step;
    EXPECT_TRUE(refused) << step;
    EXPECT_EQ(f.scripts.size(), 1u) << step;
    if (!f.scripts.empty()) { EXPECT_EQ(f.scripts[0].rfind("select disk 0\r\nselect partition 4\r\n", 0), 0u) << step; }
    EXPECT_FALSE(f.machine.hasFile(u"C:\\Partition.txt")) << step;
    EXPECT_TRUE(f.machine.open.allClosed()) << step;
  }
  // Between the writing handle's close and the holding open (the second open of the file), a
  // writer that changes the script, or keeps it open for writing: Diskpart does not run.
  for (const bool keepsItOpen : {false, true}) {
    XpeDisk f(3, 4);
    std::unique_ptr<platform::File> writer;
    f.machine.faults.at("files.openW", 2, [&] {
      writer = f.machine.ports().files.openW(u"C:\\Partition.txt", kGenericWrite, kFileShareRead | kFileShareWrite,
                                             kOpenExisting, kFileAttributeNormal, platform::FileSecurity::Default);
      if (writer) {
        const std::string clean = "select disk 0\r\nclean\r\n";
        static_cast<void>(writer->write(std::span<const std::uint8_t>(
            reinterpret_cast<const std::uint8_t*>(clean.data()), clean.size())));
        if (!keepsItOpen) writer.reset();
      }
    });
    std::u16string letter = u"Q";
    EXPECT_EQ(volume::CreatePartition(*f.lib, 0, 0, 0, 5, letter), 0) << keepsItOpen;
    EXPECT_TRUE(f.machine.launches.empty()) << keepsItOpen;
    writer.reset();
  }
  XpeDisk f(3, 4);
  f.machine.program(kDiskpart).onStart = [&] {
    const testing::FakeFile* s = f.machine.file(u"C:\\Partition.txt");
    EXPECT_TRUE(s != nullptr && s->security == platform::FileSecurity::AdministratorsOnly);
  };
  std::u16string letter = u"Q";
  EXPECT_EQ(volume::CreatePartition(*f.lib, 0, 0, 0, 5, letter), 4);
}

TEST(ShowKXDPartitionAndDelHiberFile, BindsTheHighestFreeLetterAndDeletesTheHibernationFile) {
  struct Case {
    std::set<std::u16string> used;
    std::u16string letter;
  };
  for (const Case& c : {Case{{}, u"Z"}, Case{{u"Z"}, u"Y"}}) {
    XpeDisk f(2, 3);
    f.machine.usedDriveLetters = c.used;
    f.machine.addFile(c.letter + u":\\hiberfil.sys", {1});
    std::u16string letter = u"Q";
    EXPECT_EQ(volume::ShowKXDPartitionAndDelHiberFile(*f.lib, letter), 1);
    EXPECT_EQ(letter, c.letter);
    ASSERT_EQ(f.machine.launches.size(), 1u);
    EXPECT_EQ(f.machine.launches[0].record.file, kLetrim);
    EXPECT_EQ(f.machine.launches[0].record.parameters, c.letter + u": \\device\\harddisk0\\partition3");
    EXPECT_FALSE(f.machine.hasFile(c.letter + u":\\hiberfil.sys"));
    const std::string l = testing::Narrow(c.letter);
    EXPECT_EQ(f.machine.traceLines(),
              (std::vector<std::string>{
                  "[Dravik] ShowKXDPartitionAndDelHiberFile() pDriveLetter=Q",
                  NoFileShown(0),
                  NoFileShown(1),
                  "[Dravik] ShowKXDPartitionAndDelHiberFile() Num=2, Data=XPE Size=3",
                  "[Dravik] XPE partition is exist() = 3",
                  "[Dravik] ShowKXDPartitionAndDelHiberFile() File=C:\\Program Files\\Vendor\\Letrim.exe, Param=" +
                      l + ": \\device\\harddisk0\\partition3",
                  "[Dravik] ShowKXDPartitionAndDelHiberFile() DeleteFile Success=1 File=" + l + ":\\hiberfil.sys"}));
    EXPECT_TRUE(f.machine.open.allClosed());
  }
}

TEST(ShowKXDPartitionAndDelHiberFile, FailuresLeaveTheLetterEmptyAndReturnZero) {
  struct Case {
    const char* name;
    std::function<void(XpeDisk&)> setup;
    bool toolRuns;
  };
  const std::vector<Case> cases = {
      {"tool missing", [](XpeDisk& f) { f.machine.files().clear(); }, false},
      {"library directory unknown", [](XpeDisk& f) { f.machine.faults.fail("system.moduleFileName"); }, false},
      {"no free letter", [](XpeDisk& f) {
         for (char16_t c = u'C'; c <= u'Z'; ++c) f.machine.usedDriveLetters.insert(std::u16string(1, c));
       }, false},
      // (Without any layout the four slots give the number.)
      {"no partition number", [](XpeDisk& f) { f.machine.disk(u"\\\\.\\PhysicalDrive0").layout->entries.pop_back(); }, false},
      {"tool does not start", [](XpeDisk& f) { f.machine.program(kLetrim).starts = false; }, true},
  };
  for (const auto& c : cases) {
    XpeDisk f(2, 3);
    c.setup(f);
    f.machine.addFile(u"Z:\\hiberfil.sys", {1});
    std::u16string letter = u"Q";
    EXPECT_EQ(volume::ShowKXDPartitionAndDelHiberFile(*f.lib, letter), 0) << c.name;
    EXPECT_EQ(letter, u"") << c.name;
    EXPECT_EQ(f.machine.launches.size(), c.toolRuns ? 1u : 0u) << c.name;
    EXPECT_TRUE(f.machine.hasFile(u"Z:\\hiberfil.sys")) << c.name;
  }
  XpeDisk f(2, 0);
  std::u16string letter = u"Q";
  EXPECT_EQ(volume::ShowKXDPartitionAndDelHiberFile(*f.lib, letter), 0);
  EXPECT_EQ(f.machine.traceLines().back(), "[Dravik] XPE partition is not exist()");
}

TEST(HideAndDismountKXDPartition, ThePartitionNumberAfterASuccessfulUnMount) {
  XpeDisk f(2, 3);
  f.machine.disk(u"\\\\.\\Z:");
  EXPECT_EQ(volume::HideAndDismountKXDPartition(*f.lib, u"Z"), 3);
  EXPECT_EQ(f.machine.traceLines().back(), "[Dravik] HideAndDismountKXDPartition() nRet=3");
  for (const std::u16string letter : {u"Z", u"ZY"}) {
    XpeDisk g(2, 3);
    g.machine.disk(u"\\\\.\\Z:");
    g.machine.files().clear();  // no letter tool
    EXPECT_EQ(volume::HideAndDismountKXDPartition(*g.lib, letter), 0);
    EXPECT_EQ(g.machine.traceLines().front(), "[Dravik] HideAndDismountKXDPartition() pLetter=" + testing::Narrow(letter));
    EXPECT_EQ(g.machine.traceLines().back(), "[Dravik] HideAndDismountKXDPartition() nRet=0");
  }
}

// A read of the settings-file search that fails or comes short is no "not there": the entry may
// be the XPE partition. Whichever read of the search it is (each entry's partition table, the
// XPE volume's boot sector, MFT records, index and data), CreatePartition writes no script, runs
// no Diskpart, keeps DrvLetter and gives 0, and ShowKXDPartitionAndDelHiberFile runs no Letrim:
// never the create-only script beside the partition that holds the settings file.
TEST(SettingsSearch, AReadThatFailsAtAnyStepIsNoAbsentFile) {
  struct Export {
    const char* name;
    int entry;  // where the settings file lies
    std::function<int(Library&, std::u16string&)> call;
    std::string line;  // the trace line's start
    std::u16string letterAfter;
  };
  const std::vector<Export> exports = {
      {"CreatePartition", 3, [](Library& l, std::u16string& letter) { return volume::CreatePartition(l, 0, 1, 0, 5, letter); },
       "[Dravik] CreatePartition() Delete Num=", u"Q"},
      {"ShowKXDPartitionAndDelHiberFile", 2,
       [](Library& l, std::u16string& letter) { return volume::ShowKXDPartitionAndDelHiberFile(l, letter); },
       "[Dravik] ShowKXDPartitionAndDelHiberFile() Num=", u""},
  };
  for (const auto& x : exports) {
    // The reads the search makes, entry by entry up to the one that holds the file.
    int searchReads = 0;
    {
      XpeDisk probe(x.entry, static_cast<std::uint32_t>(x.entry + 1));
      for (int i = 0; i <= x.entry; ++i) static_cast<void>(ntfs::ReadRootFile(*probe.lib, 0, i, "znkxd.ini"));
      searchReads = probe.machine.faults.calls("device.read");
    }
    ASSERT_GT(searchReads, 6) << x.name;
    for (const char* step : {"device.read", "device.shortRead"}) {
      for (int k = 0; k < searchReads; ++k) {
        const std::string what = std::string(x.name) + ", " + step + " " + std::to_string(k);
        XpeDisk f(x.entry, static_cast<std::uint32_t>(x.entry + 1));
        // The first read is the GPT check's; the search's come after it.
        f.machine.faults.failAfter(step, 1 + k, 1);
        std::u16string letter = u"Q";
        EXPECT_EQ(x.call(*f.lib, letter), 0) << what;
        EXPECT_EQ(letter, x.letterAfter) << what;
        EXPECT_TRUE(f.machine.launches.empty()) << what;
        EXPECT_TRUE(f.scripts.empty()) << what;
        EXPECT_FALSE(f.machine.hasFile(u"C:\\Partition.txt")) << what;
        EXPECT_TRUE(f.machine.sleeps.empty()) << what;
        const auto lines = f.machine.traceLines();
        ASSERT_FALSE(lines.empty()) << what;
        EXPECT_EQ(lines.back().rfind(x.line, 0), 0u) << what << ": " << lines.back();
        EXPECT_NE(lines.back().find(" Could not look: "), std::string::npos) << what << ": " << lines.back();
        EXPECT_TRUE(f.machine.open.allClosed()) << what;
      }
    }
  }
}

// A GPT disk is numbered by its GPT entries, so an MBR slot names no partition there: with a 0xEE
// entry in any slot, every export that turns a slot into a partition number gives its failure
// value with its refusal line, runs nothing and writes nothing. The hybrid MBR mirrors the XPE
// partition (holding the settings file) in slot 1, Windows in slot 2; the drive layout the fake
// answers would otherwise give them numbers.
TEST(GptDisk, EveryExportThatNumbersByMbrSlotRefusesIt) {
  struct Table {
    const char* name;
    std::vector<std::pair<std::size_t, std::uint8_t>> types;  // slot index, type
  };
  struct Call {
    const char* name;
    std::function<int(Library&)> call;
    std::string refusal;
  };
  const std::vector<Table> tables = {
      {"hybrid", {{1, 0x07}, {2, 0xEE}}},
      {"hybrid, 0xEE last", {{1, 0x07}, {3, 0xEE}}},
      {"protective", {{0, 0xEE}}},
  };
  const std::vector<Call> calls = {
      {"CreatePartition", [](Library& l) {
         std::u16string letter = u"Q";
         const int r = volume::CreatePartition(l, 0, 1, 0, 5, letter);
         return letter == u"Q" ? r : -1;
       }, "[Dravik] CreatePartition() Disc=0 GPT disk Refused"},
      {"ShowKXDPartitionAndDelHiberFile", [](Library& l) {
         std::u16string letter = u"Q";
         const int r = volume::ShowKXDPartitionAndDelHiberFile(l, letter);
         return letter.empty() ? r : -1;
       }, "[Dravik] ShowKXDPartitionAndDelHiberFile() Disc=0 GPT disk Refused"},
      {"HideAndDismountKXDPartition", [](Library& l) { return volume::HideAndDismountKXDPartition(l, u"Z"); },
       "[Dravik] HideAndDismountKXDPartition() Disc=0 GPT disk Refused"},
      {"GetXPE_Partition", [](Library& l) { return disk::GetXPE_Partition(l, 0); },
       "[Dravik] GetXPE_Partition() Disc=0 GPT disk Refused"},
      {"GetActivePartition", [](Library& l) { return disk::GetActivePartition(l, 0); },
       "[Dravik] GetActivePartition() Disc=0 GPT disk Refused"},
      {"SetMBR's defaults", [](Library& l) { return disk::SetMBR(l, 0, u"KX", 0, 0); },
       "[Dravik] GetXPE_Partition() Disc=0 GPT disk Refused"},
  };
  for (const auto& t : tables) {
    for (const auto& c : calls) {
      XpeDisk f(0, 1);
      testing::FakeDisk& d = f.machine.disk(u"\\\\.\\PhysicalDrive0");
      for (const auto& [slot, type] : t.types) {
        const std::size_t at = 0x1BE + 16 * slot;
        d.bytes[at + 4] = type;
        d.bytes[at + 8] = static_cast<std::uint8_t>(0x80 + slot);  // a first sector, a length
        d.bytes[at + 12] = 0x10;
      }
      f.machine.disk(u"\\\\.\\Z:");
      f.machine.addFile(u"Z:\\hiberfil.sys", {1});
      const std::vector<std::uint8_t> before = d.bytes;
      const std::string what = std::string(t.name) + ": " + c.name;
      EXPECT_EQ(c.call(*f.lib), 0) << what;
      const auto lines = f.machine.traceLines();
      EXPECT_NE(std::find(lines.begin(), lines.end(), c.refusal), lines.end()) << what;
      for (const auto& l : lines) EXPECT_EQ(l.find("Num="), std::string::npos) << what << ": " << l;
      EXPECT_TRUE(f.machine.launches.empty()) << what;
      EXPECT_TRUE(f.machine.sleeps.empty()) << what;
      EXPECT_FALSE(f.machine.hasFile(u"C:\\Partition.txt")) << what;
      EXPECT_TRUE(f.machine.hasFile(u"Z:\\hiberfil.sys")) << what;
      EXPECT_TRUE(d.bytes == before) << what;
      EXPECT_TRUE(f.machine.open.allClosed()) << what;
    }
  }
}

}  // namespace
}  // namespace dravik
