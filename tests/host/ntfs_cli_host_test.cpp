// dravik read-ntfs end to end: the built command reads a file from an mkntfs volume in an
// sfdisk-made disk, given as an image file or as the machine's \\.\PhysicalDrive0.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "disk_support.h"
#include "machine_dir.h"
#include "ntfs_support.h"

namespace dravik::hosttest {
namespace {

namespace fs = std::filesystem;

const std::string kDravik = std::string(DRAVIK_BIN_DIR) + "/dravik";

class ReadNtfsCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    volume = dir.path / "volume.img";
    disk = dir.path / "disk.img";
    MakeVolume(volume, 4096);
    CopyIn(volume, "znkxd.ini", "[XPE]\r\nPartition=2\r\n");
    // Binary bytes, zeros included, over several clusters: standard output must carry them all.
    CopyIn(volume, "image.bin", RandomBytes(70000, 9) + std::string(5000, '\0'));
    CopyIn(volume, "empty.ini", "");
    // Entry 1 holds a partition of another kind (zeros, typed FAT32 LBA).
    const fs::path other = dir.path / "other.img";
    std::ofstream(other, std::ios::binary) << std::string(65536, '\0');
    MakeNtfsDisk(disk, {{}, {other, 0x0c}, {}, {volume}});
  }

  // The command's standard output and exit status; standard error goes to `err`.
  Captured Run(const std::string& arguments) {
    // A command that blocks fails its case rather than the whole run.
    return Capture("timeout 20 " + kDravik + " " + arguments + " 2>'" + (dir.path / "err").string() + "'");
  }
  std::string Err() { return ReadText(dir.path / "err"); }

  ScratchDir dir;
  fs::path volume, disk;
};

TEST_F(ReadNtfsCommand, ImageFileGivesNtfscatsBytes) {
  for (const char* name : {"znkxd.ini", "image.bin", "empty.ini"}) {
    const Captured c = Run("read-ntfs --image '" + disk.string() + "' 0 3 " + name);
    EXPECT_EQ(c.status, 0) << name << ": " << Err();
    EXPECT_TRUE(c.out == Cat(volume, name).value_or("<none>")) << name;
    EXPECT_EQ(Err(), "") << name;
  }
  // The disk number may be left out for an image.
  const Captured c = Run("read-ntfs --image '" + disk.string() + "' 3 znkxd.ini");
  EXPECT_EQ(c.status, 0) << Err();
  EXPECT_EQ(c.out, Cat(volume, "znkxd.ini").value_or("<none>"));
}

TEST_F(ReadNtfsCommand, MachineDiskGivesNtfscatsBytes) {
  testing::MachineDir machine;
  machine.link("disks/PhysicalDrive0", disk.string());
  const Captured c = Run("--machine '" + machine.root() + "' read-ntfs 0 3 znkxd.ini");
  EXPECT_EQ(c.status, 0) << Err();
  EXPECT_EQ(c.out, Cat(volume, "znkxd.ini").value_or("<none>"));
  // There is no disk 1 on this machine.
  EXPECT_EQ(Run("--machine '" + machine.root() + "' read-ntfs 1 3 znkxd.ini").status, 1);
}

// Each reason the reader reads nothing has its own one-line message and exit 1; an index
// outside the four table entries is a usage error.
TEST_F(ReadNtfsCommand, EachCauseHasItsOwnMessage) {
  const fs::path tiny = dir.path / "tiny.img";
  std::ofstream(tiny, std::ios::binary) << std::string(100, 'x');
  const std::string image = "read-ntfs --image '" + disk.string() + "' ";
  // A folder and a FIFO in the disk's place: no disk, and nothing waits for a writer.
  const fs::path folder = dir.path / "folder.img";
  const fs::path fifo = dir.path / "fifo.img";
  fs::create_directory(folder);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  testing::MachineDir machine;
  machine.makeDirectory("disks/PhysicalDrive0");
  // A volume whose root directory record lost its signature: the reader says so, as ntfscat does.
  const fs::path damagedVolume = dir.path / "damaged.img";
  const fs::path damaged = dir.path / "damaged-disk.img";
  fs::copy_file(volume, damagedVolume);
  {
    std::fstream f(damagedVolume, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(RecordOffset(damagedVolume, 5)));
    f.write("XILE", 4);
  }
  MakeNtfsDisk(damaged, {{damagedVolume}});
  struct Case {
    std::string args;
    int status;
    std::string message;
  };
  const std::vector<Case> cases = {
      {image + "0 3 ZNKXD.INI", 1,
       "ZNKXD.INI not found in the root directory of partition index 3 of " + disk.string()},
      {image + "0 0 znkxd.ini", 1, disk.string() + ": partition index 0 is empty"},
      {image + "0 znkxd.ini", 1, disk.string() + ": partition index 0 is empty"},
      {image + "1 znkxd.ini", 1, disk.string() + ": partition index 1 (type 0x0c) is not NTFS"},
      {"read-ntfs --image '" + damaged.string() + "' 0 znkxd.ini", 1,
       damaged.string() + ": partition index 0: Record 5 has no FILE magic (0x454c4958)"},
      {image + "0 4 znkxd.ini", 2, "INDEX must be 0 to 3"},
      {image + "-1 znkxd.ini", 2, "INDEX must be 0 to 3"},
      {"read-ntfs --image '" + tiny.string() + "' 3 znkxd.ini", 1,
       tiny.string() + ": holds 100 bytes, less than a partition table sector"},
      {"read-ntfs --image '" + (dir.path / "none.img").string() + "' 0 3 znkxd.ini", 1,
       "cannot open " + (dir.path / "none.img").string() + ": No such file or directory"},
      {"read-ntfs --image '" + folder.string() + "' 0 znkxd.ini", 1,
       "cannot open " + folder.string() + ": Is a directory"},
      {"--machine '" + machine.root() + "' read-ntfs 0 0 znkxd.ini", 1, "cannot open disk 0: Is a directory"},
      {"read-ntfs --image '" + fifo.string() + "' 0 znkxd.ini", 1,
       "cannot open " + fifo.string() + ": not a disk image or a block device"},
  };
  for (const Case& c : cases) {
    const Captured r = Run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_EQ(r.out, "") << c.args;
    const std::string err = Err();
    EXPECT_EQ(err.rfind("dravik: read-ntfs: " + c.message, 0), 0u) << c.args << ": " << err;
    if (c.status == 1) { EXPECT_EQ(err.find('\n'), err.size() - 1) << c.args << ": " << err; }
  }
}

TEST_F(ReadNtfsCommand, UsageErrorsAreExitTwo) {
  for (const std::string args :
       {"read-ntfs", "read-ntfs 0 3", "read-ntfs x 3 znkxd.ini", "read-ntfs 0 3x znkxd.ini", "read-ntfs ' 0' 3 znkxd.ini",
        "read-ntfs --image", "read-ntfs 0 3 znkxd.ini extra", "read-ntfs 0 3 ''"}) {
    const Captured c = Run(args);
    EXPECT_EQ(c.status, 2) << args;
    EXPECT_EQ(c.out, "") << args;
  }
}

}  // namespace
}  // namespace dravik::hosttest
