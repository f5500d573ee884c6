// The boot exports through the dravik command on a machine directory whose disk 0 is an image
// laid out by sfdisk, and the installed loader booted for real in qemu.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "disk/boot_loader.h"
#include "disk_support.h"

extern char** environ;

namespace dravik::hosttest {
namespace {

namespace fs = std::filesystem;

// --- The machine and the command ---------------------------------------------------------------

// A machine directory with the trace switch on, drive C: and an empty disks/.
struct Machine {
  explicit Machine(const fs::path& folder) : root(folder) {
    fs::create_directories(root / "disks");
    fs::create_directories(root / "drive_c");
    fs::create_directories(root / "dosdevices");
    fs::create_directory_symlink("../drive_c", root / "dosdevices" / "c:");
    std::ofstream(root / "registry.reg") << "Windows Registry Editor Version 5.00\n\n"
                                            "[HKEY_LOCAL_MACHINE\\Software\\Vennor\\Lumaset]\n"
                                            "\"DumpMsg\"=dword:00000001\n";
  }
  fs::path disk0() const { return root / "disks" / "PhysicalDrive0"; }
  fs::path root;
};

struct CommandRun {
  std::string output;               // what the command printed: result=N
  std::vector<std::string> traces;  // the library's trace lines
};

std::string Quoted(const std::string& word) {
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// dravik --machine ROOT --yes WORDS...; the stand-ins log to `standinLog`.
CommandRun Dravik(const Machine& m, const std::vector<std::string>& words,
                  const fs::path& standinLog = {}) {
  const fs::path out = m.root / "command.out";
  const fs::path trace = m.root / "trace.log";
  fs::remove(trace);
  std::string command = "DRAVIK_TRACE=" + Quoted(trace.string());
  if (!standinLog.empty()) command += " DRAVIK_STANDIN_LOG=" + Quoted(standinLog.string());
  command += " " + Quoted(std::string(DRAVIK_BIN_DIR) + "/dravik") + " --machine " +
             Quoted(m.root.string()) + " --yes";
  for (const auto& w : words) command += " " + Quoted(w);
  EXPECT_EQ(Shell(command + " >" + Quoted(out.string()) + " 2>&1"), 0) << command;
  return {ReadText(out), Lines(ReadText(trace))};
}

// --- Disks whose partitions report themselves --------------------------------------------------

// A boot sector of our own for partition `n`: it writes "DRAVIK P<n> DL=", the drive number it
// was started with and a newline to the debug console, then tells qemu's exit device `n` (qemu
// exits with 2n + 1) and halts, should that device be missing.
mbr::Sector ReportingBootSector(int n) {
  std::vector<std::uint8_t> code;
  auto out = [&](std::uint8_t port) { code.insert(code.end(), {0xE6, port}); };  // out port, al
  auto put = [&](std::uint8_t c) {
    code.insert(code.end(), {0xB0, c});  // mov al, c
    out(0xE9);
  };
  for (char c : "DRAVIK P" + std::to_string(n) + " DL=") put(static_cast<std::uint8_t>(c));
  code.insert(code.end(), {0x88, 0xD0});  // mov al, dl
  out(0xE9);
  put('\n');
  code.insert(code.end(), {0xB0, static_cast<std::uint8_t>(n)});
  out(0xF4);
  code.insert(code.end(), {0xFA, 0xF4, 0xEB, 0xFD});  // cli; hlt; jmp to the hlt
  mbr::Sector sector{};
  std::copy(code.begin(), code.end(), sector.begin());
  sector[510] = 0x55;
  sector[511] = 0xAA;
  return sector;
}

std::string ExpectedReport(int n) { return "DRAVIK P" + std::to_string(n) + " DL=\x80\n"; }

void WriteAt(const fs::path& image, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(static_cast<std::streamoff>(offset));
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(f.good());
}

mbr::Sector SectorZero(const fs::path& image) {
  const auto bytes = ReadBytes(image, mbr::kSectorBytes);
  mbr::Sector sector{};
  EXPECT_EQ(bytes.size(), sector.size());
  std::copy(bytes.begin(), bytes.end(), sector.begin());
  return sector;
}

// Four primaries of 1 MiB with the given types, entry `active` (1 to 4) bootable; each
// partition's first sector is its reporting boot sector.
void MakeReportingDisk(const fs::path& image, const std::array<int, 4>& types, int active) {
  std::ostringstream script;
  script << "label: dos\n";
  for (int i = 0; i < 4; ++i) {
    script << "start=" << 2048 * (i + 1) << ", size=2048, type=" << std::hex << types[static_cast<std::size_t>(i)]
           << std::dec << (i + 1 == active ? ", bootable" : "") << "\n";
  }
  MakeDisk(image, 12, script.str());
  for (const auto& p : DumpDisk(image)) WriteAt(image, p.start * 512, ReportingBootSector(p.number));
}

struct Boot {
  bool exited = false;  // false: killed at the time-out
  int exitCode = -1;
  std::string report;   // the debug console's bytes
};

// Boots the image in qemu (software emulation, no network, no reboot) until the boot sector
// has reported and made qemu exit, or kills it after `timeout`.
Boot BootInQemu(const fs::path& image, const fs::path& scratch,
                std::chrono::seconds timeout = std::chrono::seconds(15)) {
  const std::string qemu = Tool("qemu-system-i386");
  const fs::path console = scratch / "debugcon.log";
  const fs::path qemuOut = scratch / "qemu.out";
  fs::remove(console);
  const std::vector<std::string> words = {
      qemu, "-nographic", "-no-reboot", "-net", "none", "-m", "16", "-machine", "pc,accel=tcg",
      "-serial", "none", "-monitor", "none", "-boot", "c",
      "-drive", "file=" + image.string() + ",format=raw,if=ide,index=0",
      "-debugcon", "file:" + console.string(), "-global", "isa-debugcon.iobase=0xe9",
      "-device", "isa-debug-exit,iobase=0xf4,iosize=0x04"};
  std::vector<char*> argv;
  for (const auto& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, qemuOut.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, qemu.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  Boot boot;
  if (spawned != 0) {
    ADD_FAILURE() << "qemu did not start";
    return boot;
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  while (true) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      boot.exited = true;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (boot.exited && WIFEXITED(status)) boot.exitCode = WEXITSTATUS(status);
  boot.report = ReadText(console);
  if (!boot.exited || boot.exitCode < 3) ADD_FAILURE() << "qemu: " << ReadText(qemuOut);
  return boot;
}

// Sector 0 as the loader for entry `n` leaves it at start: entry n active, every other entry
// inactive, a hidden type of entry n made visible, everything else as it was.
mbr::Sector AfterLoaderRan(mbr::Sector sector, int n) {
  for (int i = 0; i < 4; ++i) {
    const std::size_t at = mbr::kPartitionTable + mbr::kEntryBytes * static_cast<std::size_t>(i);
    sector[at + mbr::entry::kBootIndicator] = i + 1 == n ? 0x80 : 0x00;
    std::uint8_t& type = sector[at + mbr::entry::kType];
    if (i + 1 == n && (type == 0xD7 || type == 0xDB)) type = static_cast<std::uint8_t>(type - 0xD0);
  }
  return sector;
}

// --- The loader, booted ------------------------------------------------------------------------

TEST(HostBootLoader, BootsTheChosenPartitionAtEveryStart) {
  struct Case {
    int partition;
    std::array<int, 4> types;
    int active;  // the entry sfdisk marks bootable
  };
  const std::vector<Case> cases = {
      {1, {0xd7, 0x07, 0xdb, 0x0b}, 2},
      {2, {0x07, 0xdb, 0xd7, 0x0c}, 1},
      {3, {0x07, 0x0b, 0x07, 0xd7}, 4},
      {4, {0xdb, 0x07, 0x0b, 0x0c}, 1},
      {4, {0x07, 0xd7, 0xdb, 0xd7}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("partition " + std::to_string(c.partition) + ", first type 0x" +
                 [&] { std::ostringstream s; s << std::hex << c.types[0]; return s.str(); }());
    ScratchDir dir;
    Machine m(dir.path / "machine");
    MakeReportingDisk(m.disk0(), c.types, c.active);
    const mbr::Sector before = SectorZero(m.disk0());

    const CommandRun run = Dravik(m, {"SetBootPartition", std::to_string(c.partition)});
    EXPECT_EQ(run.output, "result=1\n");
    const std::string number = std::to_string(c.partition);
    EXPECT_EQ(run.traces, (std::vector<std::string>{
                              "[Dravik] SetBootPartition() Partition=" + number + " Begin",
                              "[Dravik] SetBootPartition() Partition=" + number + " End"}));
    // Until the machine starts, only the boot code has changed.
    mbr::Sector installed = before;
    const auto image = disk::BootLoaderImage(static_cast<std::uint32_t>(c.partition));
    ASSERT_TRUE(image);
    std::copy(image->begin(), image->end(), installed.begin());
    EXPECT_EQ(SectorZero(m.disk0()), installed);

    const mbr::Sector booted = AfterLoaderRan(installed, c.partition);
    for (int start = 1; start <= 2; ++start) {
      SCOPED_TRACE("start " + std::to_string(start));
      const Boot boot = BootInQemu(m.disk0(), dir.path);
      EXPECT_TRUE(boot.exited);
      EXPECT_EQ(boot.exitCode, 2 * c.partition + 1);
      EXPECT_EQ(boot.report, ExpectedReport(c.partition));
      EXPECT_EQ(SectorZero(m.disk0()), booted);
    }
    // sfdisk reads the table the loader wrote as we do.
    for (const auto& p : DumpDisk(m.disk0())) {
      const int original = c.types[static_cast<std::size_t>(p.number - 1)];
      const bool chosen = p.number == c.partition;
      EXPECT_EQ(p.bootable, chosen) << p.number;
      EXPECT_EQ(p.type, chosen && (original == 0xd7 || original == 0xdb) ? original - 0xd0 : original)
          << p.number;
    }
  }
}

// A partition whose first sector is no boot sector: entry 2 never formatted (all zero, as the
// demo machine's FAT32 entry is), entry 3 an ext4 volume (mkfs.ext4; its first sector is zero
// too). The loader would jump into the zeros, run on into its own copy at 0000:7E00 and write
// that back over sector 0 without 0x55 0xAA, so the disk would lose its partition table at the
// next start. Both are refused and the image stays byte for byte; the loader installed before
// for entry 1 still starts entry 1, at every start, and sfdisk still reads the table.
TEST(HostBootLoader, APartitionWithoutABootSectorIsRefusedAndTheDiskStillBoots) {
  ScratchDir dir;
  Machine m(dir.path / "machine");
  MakeReportingDisk(m.disk0(), {0x07, 0x0c, 0x83, 0x07}, 1);
  const mbr::Sector zero{};
  WriteAt(m.disk0(), 4096 * 512, zero);
  const fs::path ext4 = dir.path / "ext4.img";
  ASSERT_EQ(Shell("truncate -s 1M " + Quoted(ext4.string()) + " && " + Quoted(Tool("mkfs.ext4")) +
                  " -q -F " + Quoted(ext4.string()) + " >/dev/null 2>&1"),
            0);
  const auto volume = ReadBytes(ext4, 1u << 20);
  ASSERT_EQ(volume.size(), 1u << 20);
  WriteAt(m.disk0(), 6144 * 512, volume);

  EXPECT_EQ(Dravik(m, {"SetBootPartition", "1"}).output, "result=1\n");
  const auto installed = ReadBytes(m.disk0(), 12u << 20);
  for (const char* refused : {"2", "3"}) {
    const CommandRun run = Dravik(m, {"SetBootPartition", refused});
    EXPECT_EQ(run.output, "result=0\n") << refused;
    EXPECT_EQ(run.traces.back(), std::string("[Dravik] SetBootPartition() Partition=") + refused + " Refused");
    EXPECT_TRUE(ReadBytes(m.disk0(), 12u << 20) == installed) << refused;
  }
  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    const Boot boot = BootInQemu(m.disk0(), dir.path);
    EXPECT_EQ(boot.exitCode, 3);
    EXPECT_EQ(boot.report, ExpectedReport(1));
    EXPECT_TRUE(mbr::HasBootSignature(SectorZero(m.disk0())));
    EXPECT_EQ(DumpDisk(m.disk0()).size(), 4u);
  }
}

// --- The command lines -------------------------------------------------------------------------

TEST(HostBootCommands, SetBootPartitionChangesOnlyTheBootCode) {
  ScratchDir dir;
  Machine m(dir.path / "machine");
  MakeReportingDisk(m.disk0(), {0x07, 0xd7, 0x0b, 0x07}, 1);
  const auto before = ReadBytes(m.disk0(), 12u << 20);
  EXPECT_EQ(Dravik(m, {"SetBootPartition", "2"}).output, "result=1\n");
  const auto after = ReadBytes(m.disk0(), 12u << 20);
  ASSERT_EQ(after.size(), before.size());
  const auto image = disk::BootLoaderImage(2);
  EXPECT_TRUE(std::equal(image->begin(), image->end(), after.begin()));
  EXPECT_EQ(after[0x2D], 0x10);
  EXPECT_TRUE(std::equal(before.begin() + 440, before.end(), after.begin() + 440));

  // A number the loader has no image for, and an extended container, leave the disk alone.
  MakeDisk(m.disk0(), 12, "label: dos\nstart=2048, size=2048, type=7\nstart=4096, size=4096, type=f\n"
                          "start=8192, size=2048, type=7\n");
  const auto table = ReadBytes(m.disk0(), 12u << 20);
  for (const char* refused : {"5", "2", "0"}) {
    const CommandRun run = Dravik(m, {"SetBootPartition", refused});
    EXPECT_EQ(run.output, "result=0\n") << refused;
    EXPECT_EQ(run.traces.back(), std::string("[Dravik] SetBootPartition() Partition=") + refused + " Refused");
  }
  EXPECT_EQ(ReadBytes(m.disk0(), 12u << 20), table);

  // Entry 3 moved to start at the image's end (sector 24576), where no sector can be read.
  {
    std::fstream disk(m.disk0(), std::ios::in | std::ios::out | std::ios::binary);
    disk.seekp(0x1BE + 2 * 16 + 8);
    const char first[4] = {0x00, 0x60, 0x00, 0x00};
    disk.write(first, 4);
  }
  const auto moved = ReadBytes(m.disk0(), 12u << 20);
  const CommandRun past = Dravik(m, {"SetBootPartition", "3"});
  EXPECT_EQ(past.output, "result=0\n");
  EXPECT_EQ(past.traces.back(), "[Dravik] SetBootPartition() Partition=3 Refused");
  EXPECT_EQ(ReadBytes(m.disk0(), 12u << 20), moved);
}

// A narrow path is ANSI text, code page 1252 on the host: the command turns its argument into
// it and the wide trace line widens it back, so characters at 0x80-0x9F ("€" 0x80, "Š" 0x8A,
// "œ" 0x9C), which Latin-1 lacks, name the file and show in the line as they are.
TEST(HostBootCommands, ChangeBootIniTakesItsPathInCodePage1252) {
  for (const char* name : {"b\u20AC\u00E9.ini", "\u0160\u0153.ini", "plain.ini"}) {
    ScratchDir dir;
    Machine m(dir.path / "machine");
    std::ofstream(m.root / "drive_c" / name, std::ios::binary) << "default=multi(0)disk(0)rdisk(0)partition(1)\r\n";
    const std::string path = std::string("C:\\") + name;
    const CommandRun run = Dravik(m, {"ChangeBootIni", path, "3"});
    EXPECT_EQ(run.output, "result=1\n") << name;
    EXPECT_EQ(run.traces, (std::vector<std::string>{"[Dravik] ChangeBootIni() Path=" + path + ", Partition=3",
                                                    "[Dravik] ChangeBootIni() End Successed"}))
        << name;
    EXPECT_EQ(ReadText(m.root / "drive_c" / name), "default=multi(0)disk(0)rdisk(0)partition(3)\r\n") << name;
  }
}

TEST(HostBootCommands, ChangeBootIniOnARealLookingFile) {
  ScratchDir dir;
  Machine m(dir.path / "machine");
  const std::string original =
      "[boot loader]\r\n"
      "timeout=30\r\n"
      "default=multi(0)disk(0)rdisk(0)partition(1)\\WINDOWS\r\n"
      "[operating systems]\r\n"
      "multi(0)disk(0)rdisk(0)partition(1)\\WINDOWS=\"Microsoft Windows XP Home Edition\" "
      "/noexecute=optin /fastdetect\r\n"
      "multi(0)disk(0)rdisk(0)Partition(3)\\WINDOWS=\"Recovery\" /fastdetect /safeboot:minimal\r\n"
      "multi(0)disk(0)rdisk(0)PARTITION(1)\\WINDOWS=\"Debug\" /debug /debugport=com1\r\n"
      "C:\\CMDCONS\\BOOTSECT.DAT=\"Microsoft Windows Recovery Console\" /cmdcons\r\n";
  const fs::path file = m.root / "drive_c" / "boot.ini";
  std::ofstream(file, std::ios::binary) << original;
  fs::permissions(file, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);

  const CommandRun run = Dravik(m, {"ChangeBootIni", "C:\\boot.ini", "2"});
  EXPECT_EQ(run.output, "result=1\n");
  EXPECT_EQ(run.traces, (std::vector<std::string>{"[Dravik] ChangeBootIni() Path=C:\\boot.ini, Partition=2",
                                                  "[Dravik] ChangeBootIni() End Successed"}));
  std::string expected = original;
  for (const char* marker : {"partition(1)\\WINDOWS\r", "partition(1)\\WINDOWS=", "Partition(3)",
                             "PARTITION(1)"})
    expected[expected.find(marker) + 10] = '2';
  EXPECT_EQ(ReadText(file), expected);
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::owner_write, fs::perms::none)
      << "read-only again";

  // A file with a partition number of two digits is left as it was.
  std::ofstream(m.root / "drive_c" / "two.ini", std::ios::binary)
      << "[boot loader]\r\ndefault=multi(0)disk(0)rdisk(0)partition(12)\\WINDOWS\r\n";
  const std::string two = ReadText(m.root / "drive_c" / "two.ini");
  EXPECT_EQ(Dravik(m, {"ChangeBootIni", "C:\\two.ini", "2"}).output, "result=0\n");
  EXPECT_EQ(ReadText(m.root / "drive_c" / "two.ini"), two);
}

// Drive C: a small tmpfs with one page free, boot.ini larger than that: the new contents run out
// of space part-way. The old file stays byte for byte, read-only, and nothing is left beside it.
TEST(HostBootCommands, ChangeBootIniOnAVolumeThatFillsUpPartWayKeepsTheOldFile) {
  ScratchDir dir;
  Machine m(dir.path / "machine");
  SmallVolume volume(m.root / "drive_c", 64);
  if (!volume.mounted()) GTEST_SKIP() << "no tmpfs: not root";
  std::string original = "[boot loader]\r\ndefault=multi(0)disk(0)rdisk(0)partition(1)\\WINDOWS\r\n"
                         "[operating systems]\r\n";
  while (original.size() < 6000)
    original += "multi(0)disk(0)rdisk(0)partition(1)\\WINDOWS=\"Microsoft Windows XP\" /fastdetect\r\n";
  const fs::path file = m.root / "drive_c" / "boot.ini";
  std::ofstream(file, std::ios::binary) << original;
  fs::permissions(file, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  volume.fill();
  const fs::path filler = m.root / "drive_c" / "filler";
  fs::resize_file(filler, fs::file_size(filler) - 4096);  // one page free: the new file's first

  const CommandRun run = Dravik(m, {"ChangeBootIni", "C:\\boot.ini", "2"});
  EXPECT_EQ(run.output, "result=0\n");
  EXPECT_EQ(run.traces.back(), "[Dravik] ChangeBootIni() End Failed");
  EXPECT_EQ(ReadText(file), original);
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::owner_write, fs::perms::none);
  EXPECT_FALSE(fs::exists(m.root / "drive_c" / "boot.ini.new"));

  fs::remove(filler);  // with room, the same call replaces it
  EXPECT_EQ(Dravik(m, {"ChangeBootIni", "C:\\boot.ini", "2"}).output, "result=1\n");
  std::string patched = original;
  for (std::size_t at = patched.find("partition(1)"); at != std::string::npos; at = patched.find("partition(1)", at))
    patched[at + 10] = '2';
  EXPECT_EQ(ReadText(file), patched);
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::owner_write, fs::perms::none);
}

TEST(HostBootCommands, SetMBRRunsBothStandInsWithTheXpeNumber) {
  ScratchDir dir;
  Machine m(dir.path / "machine");
  // Two primaries, then logical drives: the XPE partition is the second logical drive, number 4.
  MakeDisk(m.disk0(), 32,
           "label: dos\n"
           "1: start=2048, size=4096, type=7\n"
           "2: start=6144, size=4096, type=7, bootable\n"
           "3: start=10240, size=16384, type=5\n"
           "5: start=12288, size=4096, type=7\n"
           "6: start=18432, size=4096, type=d7\n");
  const fs::path log = dir.path / "standins.log";
  const CommandRun run = Dravik(m, {"SetMBR", "0", "name", "0", "0"}, log);
  // The library waits for each tool without a limit: the command says so first.
  EXPECT_EQ(run.output,
            "dravik: waiting for Tagwell.exe to finish\n"
            "dravik: waiting for Bootcast.exe to finish\n"
            "result=1\n");
  const std::string bin = DRAVIK_BIN_DIR;
  EXPECT_EQ(Lines(ReadText(log)),
            (std::vector<std::string>{"Tagwell.exe\t4",
                                      "Bootcast.exe\t/INI\t" + bin + "\\BOOTCAST.INI\t/Q"}));
  ASSERT_GE(run.traces.size(), 6u);
  EXPECT_EQ(run.traces.front(), "[Dravik] SetMBR() Disc=0, ModelName=name, First=0, Second=0");
  const std::vector<std::string> tail(run.traces.end() - 5, run.traces.end());
  EXPECT_EQ(tail, (std::vector<std::string>{
                      "[Dravik] SetMBR() ActivePartition=2",
                      "[Dravik] SetMBR() XPePartition=4",
                      "[Dravik] SetMBR() File=" + bin + "\\Tagwell.exe, Param=4",
                      "[Dravik] SetMBR() File=" + bin + "\\Bootcast.exe, Param=/INI \"" + bin +
                          "\\BOOTCAST.INI\" /Q",
                      "[Dravik] SetMBR() End Successed"}));

  // Without a partition on the disk nothing runs.
  fs::remove(log);
  MakeDisk(m.disk0(), 32, "label: dos\n");
  EXPECT_EQ(Dravik(m, {"SetMBR", "0", "name", "0", "0"}, log).output, "result=0\n");
  EXPECT_FALSE(fs::exists(log));
}

}  // namespace
}  // namespace dravik::hosttest
