// Every file of the simulated machine in place but unreadable: a directory, a file its reader
// may not read (as a user other than root) and a FIFO without a writer (which must not block).
// Each gives what the export gives without the file, or what Windows gives for a file it cannot
// read; the library neither aborts nor waits. The readable file beside each row shows that the
// row's content is one the export would answer from.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "machine_dir.h"
#include "smbios_builder.h"

namespace dravik {
namespace {

using testing::MachineDir;

enum class Kind { Readable, Directory, Unreadable, Fifo };

const char* Name(Kind k) {
  switch (k) {
    case Kind::Readable: return "readable";
    case Kind::Directory: return "directory";
    case Kind::Unreadable: return "unreadable";
    case Kind::Fifo: return "FIFO";
  }
  return "?";
}

std::string Quoted(const std::string& word) {
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

struct Call {
  std::vector<std::string> words;
  std::string readable;    // the output with the file readable
  std::string unreadable;  // the output with the file in place but not readable
};

struct Row {
  const char* file;  // below the machine's root
  std::string bytes;
  std::vector<Call> calls;
};

std::string Disk() {
  std::string bytes(64 * 512, '\0');
  for (int i = 0; i < 4; ++i) {
    const std::size_t e = 0x1BE + 16 * static_cast<std::size_t>(i);
    bytes[e + 4] = 0x07;
    bytes[e + 8] = static_cast<char>(8 * (i + 1));  // first sector 8 (i + 1)
    bytes[e + 12] = 8;
    // Each partition begins with a boot sector's signature, which SetBootPartition needs.
    const auto sector = static_cast<std::size_t>(8 * (i + 1) * 512);
    bytes[sector + 510] = '\x55', bytes[sector + 511] = '\xAA';
  }
  bytes[510] = '\x55', bytes[511] = '\xAA';
  return bytes;
}

std::string Smbios() {
  testing::SmbiosBuilder b;
  b.biosInfo();  // the walk never returns the table's first structure
  b.systemInfo("Model", "SER123", {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC,
                                 0xDD, 0xEE, 0xFF, 0x01});
  b.endOfTable();
  const auto dump = testing::SmbiosDump(b, 2, 7);
  return std::string(dump.begin(), dump.end());
}

std::vector<Row> Rows() {
  return {
      {"registry.reg", "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\KXFlag]\r\n\"KXModel\"=dword:00000007\r\n",
       {{{"GetKXModel"}, "result=7\n", "result=0\n"}}},
      {"smbios.bin", Smbios(),
       {{{"GetRawData"}, "result=1\npRawData=123\n", "result=-1\npRawData=\n"}}},
      {"wmi.ini", "[Win32_BaseBoard]\r\nProduct=KX-9\r\n",
       {{{"GetKXPlatform"}, "result=0\npPlatform=KX-9\n", "result=0\npPlatform=\n"}}},
      // Windows reads a file it cannot read as one of empty values.
      {"drive_c/ZN/Bin/quarel.ini", "[BIOS Strings]\r\nBrandName=Brym Premium\r\nBurningFlag=1\r\n",
       {{{"IsBrymPlatform"}, "result=1\n", "result=0\n"},
        {{"IsCreateDesktopIcon"}, "result=0\n", "result=1\n"},
        {{"GetCNBInstallType"}, "result=1\n", "result=-1\n"},
        {{"GetBrandName"}, "result=0\npBrandName=Brym Premium\n", "result=0\npBrandName=\n"}}},
      {"drive_c/boot.ini", "[boot loader]\r\ndefault=multi(0)disk(0)rdisk(0)partition(1)\\WINDOWS\r\n",
       {{{"ChangeBootIni", "C:\\boot.ini", "2"}, "result=1\n", "result=0\n"}}},
      {"disks/PhysicalDrive0", Disk(), {{{"SetBootPartition", "2"}, "result=1\n", "result=0\n"}}},
  };
}

// Whether this process can run a command as a user for whom file permissions count.
bool CanActAsAnotherUser() {
  return geteuid() != 0 || access("/usr/bin/setpriv", X_OK) == 0;
}

// dravik --machine ROOT --yes WORDS..., as nobody when asked and this process is root; its
// output, or a note when it did not exit 0 within 20 seconds.
std::string RunDravik(const MachineDir& m, const std::vector<std::string>& words, bool asNobody) {
  std::string command = "timeout 20 ";
  if (asNobody && geteuid() == 0) command += "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups ";
  command += Quoted(std::string(DRAVIK_BIN_DIR) + "/dravik") + " --machine " + Quoted(m.root()) + " --yes";
  for (const auto& w : words) command += " " + Quoted(w);
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return "<popen failed>";
  std::string out;
  std::array<char, 256> chunk{};
  while (const std::size_t n = fread(chunk.data(), 1, chunk.size(), pipe)) out.append(chunk.data(), n);
  const int status = pclose(pipe);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    out += "<exit status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)) + ">";
  return out;
}

// The machine handed to nobody, so that the readable rows stay readable and writable for it.
void GiveToNobody(const MachineDir& m) {
  chmod(m.root().c_str(), 0755);
  for (const auto& e : std::filesystem::recursive_directory_iterator(m.root()))
    lchown(e.path().c_str(), 65534, 65534);
  lchown(m.root().c_str(), 65534, 65534);
}

// Each kind of file in each row's place; the readable file runs as the same user as the
// unreadable one, so that a machine nobody could reach would fail the readable rows.
void ExpectAnswers(std::initializer_list<Kind> kinds, bool asNobody) {
  for (const Row& row : Rows()) {
    for (Kind kind : kinds) {
      MachineDir m;
      switch (kind) {
        case Kind::Readable: m.write(row.file, row.bytes, 0644); break;
        case Kind::Directory: m.makeDirectory(row.file); break;
        case Kind::Unreadable: m.write(row.file, row.bytes, 0); break;
        case Kind::Fifo:
          std::filesystem::create_directories(std::filesystem::path(m.path(row.file)).parent_path());
          ASSERT_EQ(mkfifo(m.path(row.file).c_str(), 0644), 0);
          break;
      }
      if (asNobody && geteuid() == 0) GiveToNobody(m);
      for (const Call& call : row.calls) {
        const std::string expected = kind == Kind::Readable ? call.readable : call.unreadable;
        EXPECT_EQ(RunDravik(m, call.words, asNobody), expected) << row.file << " " << Name(kind) << " " << call.words[0];
      }
    }
  }
}

TEST(MachineFiles, ADirectoryOrAFifoInAFilesPlaceGivesTheFailureValueAndNeverBlocks) {
  ExpectAnswers({Kind::Readable, Kind::Directory, Kind::Fifo}, false);
}

TEST(MachineFiles, AFileItsUserMayNotReadGivesTheFailureValue) {
  if (!CanActAsAnotherUser()) GTEST_SKIP() << "root without /usr/bin/setpriv: no user for whom permissions count";
  ExpectAnswers({Kind::Readable, Kind::Unreadable}, true);
}

}  // namespace
}  // namespace dravik
