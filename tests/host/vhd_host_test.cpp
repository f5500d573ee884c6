// Disk 0 as a virtual hard disk that qemu-img made (dynamic and fixed) from an sfdisk + mkntfs
// image: the host build reads it as it reads the raw image, writes into it so that qemu reads
// the writes back (a block the file lacked included), and refuses a damaged one with the reason.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "disk_support.h"
#include "ntfs_support.h"
#include "platform/host/sim/vhd_image.h"

namespace dravik::hosttest {
namespace {

namespace fs = std::filesystem;

std::string Q(const fs::path& p) { return "'" + p.string() + "'"; }
std::string Dravik() { return std::string(DRAVIK_BIN_DIR) + "/dravik"; }
const std::string kSettings = "[XPE]\r\nFrom=vhd\r\n";

// A 64 MiB disk: entry 1 an NTFS volume holding the settings file, entry 2 never written.
fs::path RawDisk(const fs::path& dir) {
  const fs::path disk = dir / "raw.img", volume = dir / "volume.img";
  MakeDisk(disk, 64, "label: dos\nlabel-id: 0x1234abcd\n1: start=2048, size=16384, type=7, bootable\n"
                     "2: start=18432, size=16384, type=7\n");
  MakeVolume(volume, 4096, 8);
  CopyIn(volume, "znkxd.ini", kSettings);
  EXPECT_EQ(Shell("dd if=" + Q(volume) + " of=" + Q(disk) + " bs=512 seek=2048 conv=notrunc,sparse status=none"), 0);
  return disk;
}

fs::path Convert(const fs::path& raw, const fs::path& to, const std::string& subformat) {
  EXPECT_EQ(Shell(Tool("qemu-img") + " convert -f raw -O vpc -o subformat=" + subformat +
                  ",force_size=on " + Q(raw) + " " + Q(to)), 0);
  return to;
}

// A machine whose only file is disk 0.
fs::path Machine(const fs::path& dir, const std::string& name, const fs::path& disk) {
  fs::create_directories(dir / "disks");
  fs::copy_file(disk, dir / "disks" / name);
  return dir;
}

std::string RunOn(const fs::path& machine, const std::string& words) {
  return Capture(Dravik() + " --machine " + Q(machine) + " --yes " + words + " 2>&1").out;
}

struct Form {
  const char* subformat;
  const char* said;
};

void PrintTo(const Form& f, std::ostream* os) { *os << f.subformat; }

class VhdForms : public ::testing::TestWithParam<Form> {};

TEST_P(VhdForms, ReadAndWrittenAsTheRawImage) {
  ScratchDir scratch;
  const fs::path raw = RawDisk(scratch.path);
  if (HasFatalFailure()) return;
  const fs::path vhd = Convert(raw, scratch.path / "disk.vhd", GetParam().subformat);
  const fs::path r = Machine(scratch.path / "R", "PhysicalDrive0", raw);
  const fs::path v = Machine(scratch.path / "V", "PhysicalDrive0.vhd", vhd);

  const Captured read = Capture(Dravik() + " read-ntfs --image " + Q(vhd) + " 0 znkxd.ini");
  EXPECT_EQ(read.status, 0);
  EXPECT_EQ(read.out, kSettings);
  EXPECT_NE(RunOn(v, "inspect").find(std::string("disks/PhysicalDrive0.vhd: ok, ") + GetParam().said),
            std::string::npos) << RunOn(v, "inspect");
  const auto disk0 = [](const std::string& inspect) { return inspect.substr(inspect.find("\ndisk0\n")); };
  EXPECT_EQ(disk0(RunOn(v, "inspect")), disk0(RunOn(r, "inspect")));

  // The same writes on both: qemu reads the virtual disk as the raw one.
  // (Entry 1: SetBootPartition refuses an entry whose first sector is no boot sector, as entry
  // 2's, never written, is not.)
  EXPECT_EQ(RunOn(v, "SetBootPartition 1"), "result=1\n");
  EXPECT_EQ(RunOn(r, "SetBootPartition 1"), "result=1\n");
  EXPECT_EQ(disk0(RunOn(v, "inspect")), disk0(RunOn(r, "inspect")));
  EXPECT_EQ(Shell(Tool("qemu-img") + " compare -q -f vpc -F raw " + Q(v / "disks/PhysicalDrive0.vhd") + " " +
                  Q(r / "disks/PhysicalDrive0")), 0);
}

INSTANTIATE_TEST_SUITE_P(Forms, VhdForms,
                         ::testing::Values(Form{"dynamic", "dynamic virtual hard disk"},
                                           Form{"fixed", "fixed virtual hard disk"}),
                         [](const auto& tested) { return std::string(tested.param.subformat); });

// Writes into blocks the file lacks, across a block's end and into a sector already written
// land where qemu finds them; a reopened image reads them back.
TEST(Vhd, WritesAddTheBlocksTheyNeed) {
  ScratchDir scratch;
  const fs::path raw = RawDisk(scratch.path);
  if (HasFatalFailure()) return;
  const fs::path vhd = Convert(raw, scratch.path / "disk.vhd", "dynamic");
  struct Write {
    std::uint64_t offset;
    std::size_t bytes;
    char fill;
  };
  const std::vector<Write> writes = {{40ull << 20, 4096, 'Q'}, {(4ull << 20) - 256, 512, 'S'},
                                     {512 * 2048 + 100, 3, 'n'}, {(64ull << 20) - 512, 512, 'E'}};
  const auto open = [](const fs::path& path, int& fd, std::string& why) {
    fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    platform::host::VhdFileIo io{
        [fd](std::uint64_t at, std::span<std::uint8_t> out) {
          return ::pread(fd, out.data(), out.size(), static_cast<off_t>(at)) == static_cast<ssize_t>(out.size());
        },
        [fd](std::uint64_t at, std::span<const std::uint8_t> in) {
          return ::pwrite(fd, in.data(), in.size(), static_cast<off_t>(at)) == static_cast<ssize_t>(in.size());
        },
        fs::file_size(path)};
    return platform::host::VhdImage::Open(io, why);
  };
  int fd = -1;
  std::string why;
  auto image = open(vhd, fd, why);
  ASSERT_TRUE(image) << why;
  const int rawFd = ::open(raw.c_str(), O_RDWR | O_CLOEXEC);
  for (const Write& w : writes) {
    const std::vector<std::uint8_t> bytes(w.bytes, static_cast<std::uint8_t>(w.fill));
    EXPECT_TRUE(image->write(w.offset, bytes)) << w.offset;
    EXPECT_EQ(::pwrite(rawFd, bytes.data(), bytes.size(), static_cast<off_t>(w.offset)), static_cast<ssize_t>(bytes.size()));
  }
  std::vector<std::uint8_t> beyond(1);
  EXPECT_FALSE(image->write(64ull << 20, beyond)) << "past the disk's end";
  ::close(rawFd);
  ::close(fd);
  EXPECT_EQ(Shell(Tool("qemu-img") + " compare -q -f vpc -F raw " + Q(vhd) + " " + Q(raw)), 0);

  auto reopened = open(vhd, fd, why);
  ASSERT_TRUE(reopened) << why;
  for (const Write& w : writes) {
    std::vector<std::uint8_t> back(w.bytes);
    EXPECT_TRUE(reopened->read(w.offset, back));
    EXPECT_EQ(back, std::vector<std::uint8_t>(w.bytes, static_cast<std::uint8_t>(w.fill))) << w.offset;
  }
  ::close(fd);
}

// A damaged file is no disk: it does not open, and inspect names what is wrong with it.
TEST(Vhd, ADamagedFileIsNoDiskAndSaysWhy) {
  ScratchDir scratch;
  const fs::path raw = RawDisk(scratch.path);
  if (HasFatalFailure()) return;
  const fs::path good = Convert(raw, scratch.path / "good.vhd", "dynamic");
  const auto size = fs::file_size(good);
  struct Damage {
    const char* name;
    std::uint64_t offset;  // a byte set to 0x5A
    const char* said;
  };
  const std::uint64_t table = 512 + 1024;  // where qemu puts the allocation table
  for (const Damage& d : {Damage{"footer checksum", size - 512 + 64, "no valid virtual hard disk footer"},
                          Damage{"header cookie", 512, "no valid dynamic disk header"},
                          Damage{"a block beyond the file", table, "a block of the allocation table lies outside the file"}}) {
    const fs::path m = scratch.path / d.name;
    Machine(m, "PhysicalDrive0.vhd", good);
    const fs::path vhd = m / "disks/PhysicalDrive0.vhd";
    std::fstream f(vhd, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(d.offset));
    f.put('\x5A');
    f.close();
    EXPECT_NE(RunOn(m, "inspect").find(std::string("disks/PhysicalDrive0.vhd: unreadable (a virtual hard disk that holds no disk: ") + d.said),
              std::string::npos) << d.name << "\n" << RunOn(m, "inspect");
    EXPECT_EQ(Capture(Dravik() + " read-ntfs --image " + Q(vhd) + " 0 znkxd.ini 2>/dev/null").status, 1) << d.name;
  }
}

}  // namespace
}  // namespace dravik::hosttest
