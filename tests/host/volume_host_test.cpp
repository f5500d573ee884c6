// The volume exports on a simulated machine: sfdisk-made disks whose NTFS partitions (mkntfs,
// ntfscp) hold the settings file, drive letters as dosdevices/ links, and the stand-ins'
// log of what ran.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "ntfs/ntfs.h"
#include "volume/volume.h"
#include "disk_support.h"
#include "platform/host/host_ports.h"
#include "volume_support.h"

namespace dravik {
namespace {

using hosttest::Slot;
using hosttest::VolumeMachine;

// Four primaries of 4 MiB; `settings` lists the table entries whose volume holds the file.
std::vector<Slot> Primaries(std::initializer_list<int> settings) {
  std::vector<Slot> slots;
  for (int i = 0; i < 4; ++i) {
    const bool holds = std::find(settings.begin(), settings.end(), i) != settings.end();
    slots.push_back({std::to_string(i + 1) + ": start=" + std::to_string(2048 + 8192 * i) + ", size=8192, type=7",
                     holds ? Slot::Settings : Slot::Plain});
  }
  return slots;
}

// The first slot empty; the settings file on entry 2, which Windows numbers 2.
const std::vector<Slot> kEmptyFirstSlot = {
    {"2: start=10240, size=8192, type=7", Slot::Plain},
    {"3: start=18432, size=8192, type=7", Slot::Settings}};

// An extended partition in slot 2 holding a logical drive, the settings file on entry 2:
// Windows numbers the primaries 1 and 2 and the logical drive 3.
const std::vector<Slot> kExtendedFirst = {
    {"1: start=2048, size=8192, type=7", Slot::Plain},
    {"2: start=10240, size=16384, type=5", Slot::None},
    {"5: start=12288, size=8192, type=7", Slot::Plain},
    {"3: start=26624, size=8192, type=7", Slot::Settings}};

// The settings file on entry 1 (partition 2) and an extended partition of 36 logical drives: a
// layout of 148 entries, too long for the first request of 128 and for GetXPE_Partition's 15.
std::vector<Slot> ThirtySixLogicalDrives() {
  std::vector<Slot> slots = {{"1: start=2048, size=8192, type=7", Slot::Plain},
                             {"2: start=10240, size=8192, type=7", Slot::Settings},
                             {"3: start=18432, size=63488, type=5", Slot::None}};
  // Each logical drive behind its own extended boot record, closer than sfdisk's 1 MiB grain.
  for (int i = 0; i < 36; ++i)
    slots.push_back({std::to_string(5 + i) + ": start=" + std::to_string(18440 + 1600 * i) + ", size=1024, type=83",
                     Slot::None});
  return slots;
}

std::string DeleteScript(int partition, int offset) {
  return "select disk 0\r\nselect partition " + std::to_string(partition) +
         "\r\ndelete partition override noerr\r\ncreate partition primary offset = " +
         std::to_string(offset) + " noerr\r\nassign letter = X noerr\r\n";
}

// The wait notice names the length it waits, the longest too (DRAVIK_TIME_SCALE=1e9 makes
// every wait the longest a time-out can be, which must not come out as "0 s").
TEST(VolumeHost, WaitNoticesSayTheSecondsOfEveryLength) {
  const std::vector<std::pair<std::uint32_t, std::string>> cases = {
      {0, "0 s"}, {1050, "1.1 s"}, {15000, "15 s"}, {0xFFFFFFFEu, "4294967.3 s"}};
  for (const auto& [milliseconds, text] : cases)
    EXPECT_EQ(platform::host::Seconds(milliseconds), text) << milliseconds;
}

TEST(VolumeHost, CreatePartitionScriptsThePartitionAsWindowsNumbersIt) {
  struct Case {
    const char* name;
    std::vector<Slot> slots;
    int type, size;
    std::string script;
    int result;
  };
  const std::vector<Case> cases = {
      {"entry 3", Primaries({3}), 0, 5, DeleteScript(4, 35), 4},
      {"entries 0 and 1", Primaries({0, 1}), 0, 5, DeleteScript(2, 35), 4},
      {"larger than the disk", Primaries({3}), 0, 100, DeleteScript(4, -60), 4},
      {"none", Primaries({}), 1, 5,
       "select disk 0\r\ncreate partition primary offset = 35 noerr\r\nassign letter = X noerr\r\n", 4},
      {"empty first slot", kEmptyFirstSlot, 0, 5, DeleteScript(2, 35), 2},
      {"extended partition first", kExtendedFirst, 0, 5, DeleteScript(2, 35), 3},
      // Never the create-only script beside the partition that holds the settings file.
      {"36 logical drives", ThirtySixLogicalDrives(), 1, 5, DeleteScript(2, 35), 0},
  };
  for (const auto& c : cases) {
    VolumeMachine m;
    m.makeDisk(c.slots);
    std::u16string letter = u"Q";
    EXPECT_EQ(volume::CreatePartition(*m.lib, 0, c.type, 0, c.size, letter), c.result) << c.name;
    EXPECT_EQ(letter, u"X") << c.name;
    EXPECT_EQ(m.log(), (std::vector<std::string>{"Diskpart.exe\t/s\tC:\\Partition.txt"})) << c.name;
    EXPECT_EQ(m.dir.read("standins.log.Diskpart1.txt"), c.script) << c.name;
    EXPECT_FALSE(m.dir.exists("drive_c/Partition.txt")) << c.name;
  }
}

TEST(VolumeHost, CreatePartitionWaitsForTheOneDiskpartThatOutlastsItsWindows) {
  VolumeMachine m;
  m.makeDisk(Primaries({3}));
  setenv("DRAVIK_DISKPART_RUN_MS", "150", 1);  // several 20 ms windows
  std::u16string letter = u"Q";
  EXPECT_EQ(volume::CreatePartition(*m.lib, 0, 0, 0, 5, letter), 4);
  EXPECT_EQ(m.log(), (std::vector<std::string>{"Diskpart.exe\t/s\tC:\\Partition.txt"}));
  std::vector<std::string> waits;
  for (const auto& line : m.fakes.traceLines())
    if (line.find("Execute create partition=") != std::string::npos) waits.push_back(line.substr(line.find('=') + 1));
  ASSERT_GE(waits.size(), 2u);
  EXPECT_EQ(waits.back(), "00000000");
  waits.pop_back();
  for (const auto& w : waits) EXPECT_EQ(w, "0x000102");
}

TEST(VolumeHost, CreatePartitionWithoutAScriptRunsNothing) {
  VolumeMachine m;
  m.makeDisk(Primaries({}));
  m.dir.write("drive_c/Partition.txt", "clean\r\n");  // planted
  std::u16string letter = u"Q";
  EXPECT_EQ(volume::CreatePartition(*m.lib, 0, 2, 0, 5, letter), 4);
  EXPECT_EQ(letter, u"Q");
  EXPECT_TRUE(m.log().empty());
}

// The script cannot be written: a folder or a read-only file where it goes, or drive C: full
// (a small tmpfs, filled). CreatePartition gives 0 with its line and Diskpart never runs.
TEST(VolumeHost, CreatePartitionWhoseScriptCannotBeWrittenRunsNothing) {
  for (const char* cause : {"folder", "read-only file", "full volume"}) {
    VolumeMachine m;
    m.makeDisk(Primaries({2}));
    std::unique_ptr<hosttest::SmallVolume> volume;
    if (std::string(cause) == "folder") m.dir.makeDirectory("drive_c/Partition.txt");
    if (std::string(cause) == "read-only file") m.dir.write("drive_c/Partition.txt", "clean\r\n", 0444);
    if (std::string(cause) == "full volume") {
      volume = std::make_unique<hosttest::SmallVolume>(m.dir.path("drive_c"), 64);
      if (!volume->mounted()) continue;  // not root: the other causes still run
      volume->fill();
    }
    std::u16string letter = u"Q";
    EXPECT_EQ(volume::CreatePartition(*m.lib, 0, 0, 0, 5, letter), 0) << cause;
    EXPECT_EQ(letter, u"Q") << cause;
    EXPECT_TRUE(m.log().empty()) << cause;
    EXPECT_EQ(m.fakes.traceLines().back(), "[Dravik] CreatePartition() C:\\Partition.txt not written, End Failed")
        << cause;
  }
}

// A GPT disk made by sfdisk (1 data, 2 Windows, 3 the XPE partition holding the settings file),
// as it stands (a protective MBR) and with a hybrid MBR written into its sector 0 (slot 1 the
// XPE partition, slot 2 Windows, slot 3 0xEE), which the raw reader reads as MBR partitions.
// Windows numbers the disk by its GPT, so slot 1 is not partition 1 ("data") there: the exports
// that number partitions by their MBR slot refuse the disk, run nothing and leave it as it was.
TEST(VolumeHost, AGptDiskWithAProtectiveOrHybridMbrIsRefusedAndLeftAsItWas) {
  const std::string basicData = "type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7";
  for (const bool hybrid : {false, true}) {
    const char* name = hybrid ? "hybrid MBR" : "protective MBR";
    VolumeMachine m;
    m.makeDisk({{"1: start=2048, size=8192, " + basicData, Slot::Plain},
                {"2: start=10240, size=8192, " + basicData, Slot::Plain},
                {"3: start=18432, size=8192, " + basicData, Slot::Settings}},
               "gpt");
    const std::string image = m.dir.path("disks/PhysicalDrive0");
    if (hybrid) {
      std::string sector0 = m.dir.read("disks/PhysicalDrive0").substr(0, 512);
      const auto slot = [&](int i, std::uint8_t type, std::uint32_t first, std::uint32_t count) {
        char* e = sector0.data() + 0x1BE + 16 * i;
        std::fill(e, e + 16, '\0');
        e[4] = static_cast<char>(type);
        for (int b = 0; b < 4; ++b) {
          e[8 + b] = static_cast<char>(first >> (8 * b));
          e[12 + b] = static_cast<char>(count >> (8 * b));
        }
      };
      slot(0, 0x07, 18432, 8192);
      slot(1, 0x07, 10240, 8192);
      slot(2, 0xEE, 1, 2047);
      slot(3, 0x00, 0, 0);
      const int fd = open(image.c_str(), O_WRONLY);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(pwrite(fd, sector0.data(), sector0.size(), 0), 512);
      close(fd);
      // What the refusal keeps from happening: the reader finds the settings file in slot 1.
      const auto found = ntfs::ReadNtfsFile(*m.lib, 0, 0, "znkxd.ini");
      ASSERT_TRUE(found);
      EXPECT_EQ(std::string(found->begin(), found->end()), hosttest::kSettings);
    }
    m.bindLetter('y', 3);
    m.dir.write("volumes/harddisk0/partition1/hiberfil.sys", "zzz");
    const std::string before = m.dir.read("disks/PhysicalDrive0");

    std::u16string letter = u"Q";
    EXPECT_EQ(volume::CreatePartition(*m.lib, 0, 1, 0, 5, letter), 0) << name;
    EXPECT_EQ(letter, u"Q") << name;
    EXPECT_EQ(volume::ShowKXDPartitionAndDelHiberFile(*m.lib, letter), 0) << name;
    EXPECT_EQ(letter, u"") << name;
    EXPECT_EQ(volume::HideAndDismountKXDPartition(*m.lib, u"Y"), 0) << name;
    EXPECT_TRUE(m.log().empty()) << name;
    EXPECT_FALSE(m.dir.exists("drive_c/Partition.txt")) << name;
    EXPECT_TRUE(m.dir.exists("dosdevices/y:")) << name;
    EXPECT_TRUE(m.dir.exists("volumes/harddisk0/partition1/hiberfil.sys")) << name;
    EXPECT_TRUE(m.dir.read("disks/PhysicalDrive0") == before) << name;
    const auto lines = m.fakes.traceLines();
    for (const char* op : {"CreatePartition", "ShowKXDPartitionAndDelHiberFile", "HideAndDismountKXDPartition"})
      EXPECT_NE(std::find(lines.begin(), lines.end(), "[Dravik] " + std::string(op) + "() Disc=0 GPT disk Refused"),
                lines.end())
          << name << ": " << op;
  }
}

// An NTFS volume whose geometry the raw reader does not take (sectors of 1024 or 4096 bytes,
// clusters of 64 KiB; mkntfs) holding the settings file on entry 3, or a disk of 4096-byte
// sectors (a loop device of that sector size, laid out by sfdisk through it): the search cannot
// look there, or reads the file as it is, whichever the reader does. Never "not there" and the
// create-only script beside the XPE partition.
void ExpectNoAbsentSettings(VolumeMachine& m, const std::string& name, int partition) {
  std::u16string letter = u"Q";
  const int result = volume::CreatePartition(*m.lib, 0, 1, 0, 5, letter);
  const auto lines = m.fakes.traceLines();
  if (result == 0) {
    EXPECT_EQ(letter, u"Q") << name;
    EXPECT_TRUE(m.log().empty()) << name;
    ASSERT_FALSE(lines.empty()) << name;
    EXPECT_NE(lines.back().find("Could not look: "), std::string::npos) << name << ": " << lines.back();
  } else {
    EXPECT_EQ(m.log(), (std::vector<std::string>{"Diskpart.exe\t/s\tC:\\Partition.txt"})) << name;
    EXPECT_EQ(m.dir.read("standins.log.Diskpart1.txt"), DeleteScript(partition, 35)) << name;
  }
  EXPECT_FALSE(m.dir.exists("drive_c/Partition.txt")) << name;
}

TEST(VolumeHost, AVolumeOrDiskTheReaderCannotLookIntoIsNoAbsentSettingsFile) {
  for (const char* options : {"-s 4096 -c 4096", "-s 1024 -c 4096", "-s 512 -c 65536", "-s 4096 -c 65536"}) {
    VolumeMachine m;
    m.makeDisk(Primaries({}));
    const std::string volume = m.dir.path("xpe.ntfs"), ini = m.dir.path("znkxd.ini");
    m.dir.write("znkxd.ini", hosttest::kSettings);
    ASSERT_EQ(hosttest::Shell("truncate -s 4M '" + volume + "' && " + hosttest::Tool("mkntfs") + " -q -F -Q " +
                              options + " -p 26624 '" + volume + "' >/dev/null 2>&1 && " + hosttest::Tool("ntfscp") +
                              " -q -f '" + volume + "' '" + ini + "' znkxd.ini && dd if='" + volume + "' of='" +
                              m.dir.path("disks/PhysicalDrive0") + "' bs=512 seek=26624 conv=notrunc status=none"),
              0) << options;
    ExpectNoAbsentSettings(m, options, 4);
  }
}

TEST(VolumeHost, ADiskOfFourKibibyteSectorsIsNoAbsentSettingsFile) {
  VolumeMachine m;
  const std::string image = m.dir.path("4k.img");
  m.dir.write("4k.img", "");
  ASSERT_EQ(hosttest::Shell("truncate -s 40M '" + image + "'"), 0);
  const std::string attach = m.dir.path("loop");
  if (hosttest::Shell("losetup -f --show -b 4096 '" + image + "' >'" + attach + "' 2>/dev/null") != 0)
    GTEST_SKIP() << "no loop device of 4096-byte sectors can be made here (losetup needs root)";
  std::string loop = m.dir.read("loop");
  loop.erase(loop.find_last_not_of("\n") + 1);
  struct Detach {
    std::string device;
    ~Detach() { static_cast<void>(hosttest::Shell("losetup -d '" + device + "'")); }
  } detach{loop};
  const std::string volume = m.dir.path("xpe.ntfs"), ini = m.dir.path("znkxd.ini");
  m.dir.write("znkxd.ini", hosttest::kSettings);
  // Entry 1 at sector 256 of 4096 bytes (1 MiB), the volume of 4096-byte sectors that says so.
  ASSERT_EQ(hosttest::Shell("printf 'label: dos\\nstart=256, size=2048, type=7\\n' | " + hosttest::Tool("sfdisk") +
                            " -q --no-reread --no-tell-kernel '" + loop + "' >/dev/null 2>&1 && "
                            "truncate -s 8M '" + volume + "' && " + hosttest::Tool("mkntfs") +
                            " -q -F -Q -s 4096 -c 4096 -p 256 '" + volume + "' >/dev/null 2>&1 && " +
                            hosttest::Tool("ntfscp") + " -q -f '" + volume + "' '" + ini + "' znkxd.ini && dd if='" +
                            volume + "' of='" + loop + "' bs=4096 seek=256 conv=notrunc,fsync status=none"),
            0);
  ASSERT_EQ(hosttest::Shell(hosttest::Tool("sfdisk") + " -d '" + loop + "' | grep -q 'sector-size: 4096'"), 0);
  std::filesystem::remove(m.dir.path("disks/PhysicalDrive0"));
  std::filesystem::create_symlink(loop, m.dir.path("disks/PhysicalDrive0"));
  ExpectNoAbsentSettings(m, "4096-byte sectors", 1);
  std::u16string letter = u"Q";
  EXPECT_EQ(volume::ShowKXDPartitionAndDelHiberFile(*m.lib, letter), 0);
  EXPECT_TRUE(m.log().empty());
}

TEST(VolumeHost, UnMountChecksTheVolumeAndTakesTheLetterAway) {
  VolumeMachine m;
  m.bindLetter('x', 2);
  EXPECT_EQ(volume::UnMount(*m.lib, 0, u"X"), 1);
  EXPECT_EQ(m.log(), (std::vector<std::string>{"Chkdsk.exe\t/X\t/F\tX:", "Letrim.exe\t-r\tX:"}));
  EXPECT_FALSE(m.dir.exists("dosdevices/x:"));
  EXPECT_TRUE(m.dir.exists("volumes/harddisk0/partition2"));
}

TEST(VolumeHost, UnMountOfAVolumeWithOpenFilesStillChecksAndTakesTheLetterAway) {
  VolumeMachine m;
  m.bindLetter('x', 2);
  const int holder = ::open(m.dir.path("dosdevices/x:").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(volume::UnMount(*m.lib, 0, u"X"), 1);
  ::close(holder);
  const auto lines = m.fakes.traceLines();
  EXPECT_EQ(lines[1], "[Dravik] UnMount() Lock volume failed X");
  EXPECT_EQ(m.log(), (std::vector<std::string>{"Chkdsk.exe\t/X\t/F\tX:", "Letrim.exe\t-r\tX:"}));
}

TEST(VolumeHost, UnMountRefusesMoreThanOneLetterAndNeedsTheLetterTool) {
  VolumeMachine m;
  m.bindLetter('x', 2);
  EXPECT_EQ(volume::UnMount(*m.lib, 0, u"XY"), 0);
  EXPECT_TRUE(m.log().empty());
  std::filesystem::remove(m.dir.path("module/Letrim.exe"));
  EXPECT_EQ(volume::UnMount(*m.lib, 0, u"X"), 0);
  EXPECT_EQ(m.log(), (std::vector<std::string>{"Chkdsk.exe\t/X\t/F\tX:"}));
  EXPECT_TRUE(m.dir.exists("dosdevices/x:"));
}

TEST(VolumeHost, FormatRunsFormatComOnTheFirstLetter) {
  VolumeMachine m;
  EXPECT_EQ(volume::Format(*m.lib, u"X", 0), 1);
  EXPECT_EQ(volume::Format(*m.lib, u"XY", 1), 1);
  EXPECT_EQ(m.log(), (std::vector<std::string>{"format.com\tX:\t/FS:NTFS\t/y\t/q", "format.com\tX:\t/FS:NTFS\t/y"}));
}

TEST(VolumeHost, ShowBindsAFreeLetterToTheSettingsPartitionAndDeletesItsHibernationFile) {
  struct Case {
    const char* name;
    std::vector<Slot> slots;
    bool zTaken;
    std::string letter;
    int partition;
  };
  const std::vector<Case> cases = {
      {"entry 2, Z free", Primaries({2}), false, "Z", 3},
      {"Z taken", Primaries({2}), true, "Y", 3},
      {"entries 1 and 3", Primaries({1, 3}), false, "Z", 2},
      {"extended partition first", kExtendedFirst, false, "Z", 2},
  };
  for (const auto& c : cases) {
    VolumeMachine m;
    m.makeDisk(c.slots);
    if (c.zTaken) m.bindLetter('z', 1);
    const std::string folder = "volumes/harddisk0/partition" + std::to_string(c.partition);
    m.dir.write(folder + "/hiberfil.sys", "zzz");
    std::u16string letter = u"Q";
    EXPECT_EQ(volume::ShowKXDPartitionAndDelHiberFile(*m.lib, letter), 1) << c.name;
    EXPECT_EQ(testing::Narrow(letter), c.letter) << c.name;
    const std::string root = c.letter + ":";
    EXPECT_EQ(m.log(), (std::vector<std::string>{"Letrim.exe\t" + root + "\t\\device\\harddisk0\\partition" +
                                                 std::to_string(c.partition)}))
        << c.name;
    EXPECT_FALSE(m.dir.exists(folder + "/hiberfil.sys")) << c.name;
    const auto lines = m.fakes.traceLines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("DeleteFile Success") != std::string::npos; }),
              1)
        << c.name;
    EXPECT_EQ(lines.back(), "[Dravik] ShowKXDPartitionAndDelHiberFile() DeleteFile Success=1 File=" + root +
                                "\\hiberfil.sys")
        << c.name;

    // And hidden again: the letter goes, the result is the disk's highest partition number.
    const int highest = c.slots.size() == 4 && c.slots[1].volume == Slot::None ? 3 : 4;
    EXPECT_EQ(volume::HideAndDismountKXDPartition(*m.lib, letter), highest) << c.name;
    EXPECT_FALSE(m.dir.exists("dosdevices/" + std::string(1, static_cast<char>(c.letter[0] | 0x20)) + ":")) << c.name;
  }
}

TEST(VolumeHost, ShowWithoutTheSettingsFileRunsNothing) {
  VolumeMachine m;
  m.makeDisk(Primaries({}));
  std::u16string letter = u"Q";
  EXPECT_EQ(volume::ShowKXDPartitionAndDelHiberFile(*m.lib, letter), 0);
  EXPECT_EQ(letter, u"");
  EXPECT_TRUE(m.log().empty());
  EXPECT_EQ(m.fakes.traceLines().back(), "[Dravik] XPE partition is not exist()");
}

TEST(VolumeHost, RecursiveDelDirRemovesARealTreeWithoutFollowingLinks) {
  struct Case {
    const char* path;
    int delTop;
  };
  for (const Case& c : {Case{"C:\\T", 1}, Case{"C:\\T\\", 1}, Case{"C:\\T", 0}}) {
    VolumeMachine m;
    m.dir.write("drive_c/T/a.txt", "a", 0444);
    m.dir.write("drive_c/T/Sub/b.txt", "b", 0444);
    m.dir.write("drive_c/T/c.txt", "c");
    m.dir.write("drive_c/Outside/precious.doc", "keep");
    m.dir.link("drive_c/T/junction", "../Outside");
    m.dir.link("drive_c/T/file-link", "../Outside/precious.doc");
    chmod(m.dir.path("drive_c/T/Sub").c_str(), 0555);
    EXPECT_EQ(volume::RecursiveDelDir(*m.lib, c.path, c.delTop), 1) << c.path;
    EXPECT_EQ(m.dir.exists("drive_c/T"), c.delTop == 0) << c.path;
    if (c.delTop == 0) { EXPECT_TRUE(std::filesystem::is_empty(m.dir.path("drive_c/T"))) << c.path; }
    EXPECT_EQ(m.dir.read("drive_c/Outside/precious.doc"), "keep") << c.path;
    const auto lines = m.fakes.traceLines();
    const std::string sep = std::string(c.path).back() == '\\' ? "\\\\" : "\\";
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "[Dravik] RecursiveDelDir() Del file Path = C:\\T" + sep + "a.txt"),
              lines.end())
        << c.path;
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("Del file") != std::string::npos; }),
              2)
        << c.path;
  }
}

// Neither a link given as the path itself nor a host name holding a backslash ("..\\x", which
// a Windows name cannot be) takes the walk out of its tree.
TEST(VolumeHost, RecursiveDelDirNeverReachesOutOfItsTree) {
  struct Case {
    const char* path;
    int delTop;
    int result;
    bool linkStays;
  };
  for (const Case& c : {Case{"C:\\toplink", 0, 0, true}, Case{"C:\\toplink", 1, 1, false},
                        Case{"C:\\toplink\\", 1, 1, false}}) {
    VolumeMachine m;
    m.dir.write("drive_c/Outside/precious.doc", "keep");
    m.dir.link("drive_c/toplink", "Outside");
    EXPECT_EQ(volume::RecursiveDelDir(*m.lib, c.path, c.delTop), c.result) << c.path;
    EXPECT_EQ(m.dir.read("drive_c/Outside/precious.doc"), "keep") << c.path;
    EXPECT_EQ(std::filesystem::is_symlink(m.dir.path("drive_c/toplink")), c.linkStays) << c.path;
    EXPECT_EQ(m.fakes.traceLines().back(),
              std::string("[Dravik] RecursiveDelDir() Link not descended Path = ") + c.path);
  }

  VolumeMachine m;
  m.dir.write("drive_c/victim.txt", "keep");
  m.dir.write("drive_c/t2/..\\victim.txt", "odd");
  m.dir.write("drive_c/t2/plain.txt", "p");
  EXPECT_EQ(volume::RecursiveDelDir(*m.lib, "C:\\t2", 1), 0);  // t2 keeps the odd name
  EXPECT_EQ(m.dir.read("drive_c/victim.txt"), "keep");
  EXPECT_TRUE(m.dir.exists("drive_c/t2/..\\victim.txt"));
  EXPECT_FALSE(m.dir.exists("drive_c/t2/plain.txt"));
}

// The host's files port with one difference: another process acts once the walk has deleted a
// given number of files, at that fixed point of the walk.
class ActingFiles final : public platform::Files {
 public:
  ActingFiles(platform::Files& files, int after, std::function<void()> action)
      : files_(files), after_(after), action_(std::move(action)) {}

  class ActingDirectory final : public platform::Directory {
   public:
    ActingDirectory(ActingFiles& owner, std::unique_ptr<platform::Directory> dir)
        : owner_(owner), dir_(std::move(dir)) {}
    std::optional<std::vector<platform::DirectoryEntry>> list() override { return dir_->list(); }
    platform::OpenedDirectory openChild(const std::u16string& name) override {
      return owner_.wrap(dir_->openChild(name));
    }
    bool deleteFile(const std::u16string& name) override {
      const bool deleted = dir_->deleteFile(name);
      if (deleted && ++owner_.deleted_ == owner_.after_) owner_.action_();
      return deleted;
    }
    bool removeDirectory(const std::u16string& name) override { return dir_->removeDirectory(name); }
    bool setAttributes(const std::u16string& name, std::uint32_t a) override {
      return dir_->setAttributes(name, a);
    }

   private:
    ActingFiles& owner_;
    std::unique_ptr<platform::Directory> dir_;
  };

  platform::OpenedDirectory wrap(platform::OpenedDirectory opened) {
    if (opened.directory) opened.directory = std::make_unique<ActingDirectory>(*this, std::move(opened.directory));
    return opened;
  }

  bool existsW(const std::u16string& p) override { return files_.existsW(p); }
  bool existsA(const std::string& p) override { return files_.existsA(p); }
  std::uint32_t getAttributesW(const std::u16string& p) override { return files_.getAttributesW(p); }
  bool setAttributesW(const std::u16string& p, std::uint32_t a) override { return files_.setAttributesW(p, a); }
  bool deleteW(const std::u16string& p) override { return files_.deleteW(p); }
  bool removeDirectoryW(const std::u16string& p) override { return files_.removeDirectoryW(p); }
  std::unique_ptr<platform::File> openW(const std::u16string& p, std::uint32_t access, std::uint32_t share,
                                        std::uint32_t creation, std::uint32_t attributes,
                                        platform::FileSecurity security) override {
    return files_.openW(p, access, share, creation, attributes, security);
  }
  platform::OpenedDirectory openDirectoryW(const std::u16string& p) override { return wrap(files_.openDirectoryW(p)); }
  bool replaceW(const std::u16string& from, const std::u16string& to) override { return files_.replaceW(from, to); }
  std::uint32_t driveTypeW(const std::u16string& root) override { return files_.driveTypeW(root); }

 private:
  platform::Files& files_;
  int after_;
  int deleted_ = 0;
  std::function<void()> action_;
};

// T\sub renamed and replaced by a link to C:\keep3 once five of its files are gone: the walk goes
// on in the folder it holds (now T\old) and takes the link away as a link; nothing of C:\keep3
// goes.
TEST(VolumeHost, RecursiveDelDirDeletesOnlyInTheFolderItHoldsWhenItIsSwappedForALink) {
  VolumeMachine m;
  for (int i = 0; i < 40; ++i) {
    m.dir.write("drive_c/work/T/sub/f" + std::to_string(100 + i), "t");
    m.dir.write("drive_c/keep3/f" + std::to_string(100 + i), "keep");
  }
  bool swapped = false;
  auto ports = m.ports();
  ActingFiles files(ports.files, 5, [&] {
    std::filesystem::rename(m.dir.path("drive_c/work/T/sub"), m.dir.path("drive_c/work/T/old"));
    m.dir.link("drive_c/work/T/sub", "../../keep3");
    swapped = true;
  });
  Library lib({ports.devices, files, ports.processes, ports.registry, ports.debugger, ports.wmi,
               ports.system, ports.profiles, ports.libraries});
  EXPECT_EQ(volume::RecursiveDelDir(lib, "C:\\work\\T", 1), 0);  // T keeps the renamed folder
  ASSERT_TRUE(swapped);
  std::size_t kept = 0;
  for (const auto& e : std::filesystem::directory_iterator(m.dir.path("drive_c/keep3"))) {
    EXPECT_EQ(m.dir.read("drive_c/keep3/" + e.path().filename().string()), "keep");
    ++kept;
  }
  EXPECT_EQ(kept, 40u);
  EXPECT_FALSE(std::filesystem::is_symlink(m.dir.path("drive_c/work/T/sub")));  // the link went as a link
  EXPECT_TRUE(std::filesystem::is_empty(m.dir.path("drive_c/work/T/old")));
}

// A drive's root names the drive's folder, as on Windows, and never goes itself; the same rows
// run against Dravik.dll under Wine (Volume.RecursiveDelDirOnADrivesRoot).
TEST(VolumeHost, RecursiveDelDirOnADrivesRootClearsTheDrive) {
  struct Case {
    const char* path;
    int delTop;
    int result;
  };
  for (const Case& c : {Case{"S:\\", 0, 1}, Case{"S:\\", 1, 0}, Case{"s:\\", 0, 1}, Case{"S:\\sub\\..", 0, 1},
                        Case{"S:\\sub\\..\\", 1, 0}, Case{"S:\\sub", 1, 1}, Case{"S:\\sub\\", 0, 1}}) {
    VolumeMachine m;
    m.bindLetter('s', 2);
    const std::string drive = "volumes/harddisk0/partition2/";
    m.dir.write(drive + "a.txt", "a", 0444);
    m.dir.write(drive + "sub/b.txt", "b");
    m.dir.write("drive_c/keep.txt", "keep");
    EXPECT_EQ(volume::RecursiveDelDir(*m.lib, c.path, c.delTop), c.result) << c.path << " " << c.delTop;
    EXPECT_TRUE(std::filesystem::is_symlink(m.dir.path("dosdevices/s:"))) << c.path;
    EXPECT_TRUE(std::filesystem::is_directory(m.dir.path(drive))) << c.path;
    const bool onlySub = std::string(c.path).find("sub") != std::string::npos &&
                         std::string(c.path).find("..") == std::string::npos;
    EXPECT_EQ(m.dir.exists(drive + "a.txt"), onlySub) << c.path;
    EXPECT_FALSE(m.dir.exists(drive + "sub/b.txt")) << c.path;
    EXPECT_EQ(m.dir.exists(drive + "sub"), onlySub && c.delTop == 0) << c.path;
    EXPECT_EQ(m.dir.read("drive_c/keep.txt"), "keep");
  }
  VolumeMachine m;
  m.dir.write("drive_c/T/a.txt", "a");
  EXPECT_EQ(volume::RecursiveDelDir(*m.lib, "C:\\", 0), 1);
  EXPECT_TRUE(std::filesystem::is_symlink(m.dir.path("dosdevices/c:")) || !m.dir.exists("dosdevices"));
  EXPECT_TRUE(std::filesystem::is_directory(m.dir.path("drive_c")));
  EXPECT_FALSE(m.dir.exists("drive_c/T"));
}

}  // namespace
}  // namespace dravik

namespace dravik {
namespace {

// The C entry points of libdravik.so through the dravik command: the letter buffers as the
// caller gets them.
TEST(VolumeHost, TheExportsFillTheCallersLetterBuffers) {
  VolumeMachine m;
  m.makeDisk(Primaries({2}));
  const std::string dravik = std::string(DRAVIK_BIN_DIR) + "/dravik --machine " + m.dir.root() + " --yes ";
  const std::string out = m.dir.path("out.txt");
  ASSERT_EQ(hosttest::Shell(dravik + "ShowKXDPartitionAndDelHiberFile Q > " + out), 0);
  EXPECT_EQ(m.dir.read("out.txt"), "result=1\npDriveLetter=Z\n");
  ASSERT_EQ(hosttest::Shell(dravik + "CreatePartition 0 0 0 5 Q > " + out), 0);
  EXPECT_EQ(m.dir.read("out.txt"), "result=4\nDrvLetter=X\n");
  EXPECT_EQ(m.dir.read("standins.log.Diskpart1.txt"), DeleteScript(3, 35));
}

}  // namespace
}  // namespace dravik
