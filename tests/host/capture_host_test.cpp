// dravik --machine A capture B on the host build: B, replayed, gives A's answer (and trace
// lines) for every query export, on machines whose disks sfdisk laid out and mkntfs filled
// (logical drives included) and whose firmware tables dmidecode reads; the captured disk is a
// virtual hard disk that qemu reads as the original where it was read and that read-ntfs reads as
// ntfscat reads the original volumes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "disk_support.h"
#include "machine_dir.h"
#include "ntfs_support.h"
#include "smbios_builder.h"

namespace dravik::hosttest {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kQueryExports = {
    "GetBrandName",  "IsBrymPlatform",        "IsCreateDesktopIcon",  "GetCNBInstallType",
    "GetCountryAbbrName", "GetKXModel",       "GetKXPlatform",        "GetUUID",
    "GetDate",       "GetCountryCode",        "GetRawData",           "GetInstallLabelPrint",
    "GetNPCVersion", "GetODDConfig",          "GetCPCVersionFromBios", "GetCPCVersion",
    "GetCPCTVOut",   "GetBurnerType"};

std::string Q(const fs::path& p) { return "'" + p.string() + "'"; }
std::string Dravik() { return std::string(DRAVIK_BIN_DIR) + "/dravik"; }
std::string VhdCompare() { return std::string(DRAVIK_SOURCE_DIR) + "/tests/support/vhd_compare.py"; }

void Write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// An export's printed lines and its trace lines, on one machine.
std::string Answer(const fs::path& machine, const std::string& name, const fs::path& scratch) {
  const fs::path trace = scratch / "trace.log";
  fs::remove(trace);
  const Captured out = Capture("DRAVIK_TRACE=" + Q(trace) + " " + Dravik() + " --machine " +
                               Q(machine) + " " + name + " 2>&1");
  EXPECT_EQ(out.status, 0) << name;
  return out.out + "--- trace\n" + (fs::exists(trace) ? ReadText(trace) : "");
}

// The demo machine: sfdisk and mkntfs disk with the settings file on entry 3, the SMBIOS 2.7
// dump, wmi.ini, the registry with the trace switch, the OEM file and the vendor stand-in.
void DemoMachine(const fs::path& a, const fs::path&) {
  ASSERT_EQ(Shell(std::string(DRAVIK_SOURCE_DIR) + "/tools/demo/make-machine " + Q(a) + " " +
                  DRAVIK_STAND_INS_DIR),
            0);
}

// Settings files on entries 1 and 3, an extended partition of two logical drives between them
// (one an NTFS volume with its own settings file, which the reader never reaches), the
// override key with a model and a platform, Windows 6.1 kept as two numbers, an SMBIOS 3.2
// table, and an OEM file written in UTF-16.
void LogicalDrivesMachine(const fs::path& a, const fs::path& scratch) {
  fs::create_directories(a / "disks");
  fs::create_directories(a / "dosdevices");
  fs::create_directory_symlink("../drive_c", a / "dosdevices/c:");
  const fs::path disk = a / "disks/PhysicalDrive0";
  MakeDisk(disk, 64,
           "label: dos\nlabel-id: 0x0badcafe\n"
           "1: start=2048, size=8192, type=7, bootable\n"
           "2: start=10240, size=40960, type=5\n"
           "5: start=12288, size=8192, type=7\n"
           "6: start=22528, size=8192, type=b\n"
           "3: start=53248, size=16384, type=7\n");
  struct Volume {
    std::uint64_t start;
    int mebibytes;
    std::string settings;
  };
  for (const Volume& v : {Volume{2048, 4, "[XPE]\r\nFirst=1\r\n"}, Volume{12288, 4, "[XPE]\r\nLogical=1\r\n"},
                          Volume{53248, 8, std::string(9000, 'x')}}) {
    const fs::path volume = scratch / ("volume-" + std::to_string(v.start));
    MakeVolume(volume, 4096, v.mebibytes);
    CopyIn(volume, "znkxd.ini", v.settings);
    CopyIn(volume, "readme.txt", "not the settings file");
    ASSERT_EQ(Shell("dd if=" + Q(volume) + " of=" + Q(disk) + " bs=512 seek=" +
                    std::to_string(v.start) + " conv=notrunc,sparse status=none"),
              0);
  }
  Write(a / "registry.reg",
        "Windows Registry Editor Version 5.00\n\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Vennor\\Lumaset]\n"
        "[HKEY_LOCAL_MACHINE\\Software\\KXFlag]\n\"KXModel\"=dword:00000002\n\"KXPlatform\"=\"  KX \\\"9\\\" \"\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion]\n"
        "\"CurrentMajorVersionNumber\"=dword:00000006\n\"CurrentMinorVersionNumber\"=dword:00000001\n"
        "\"CurrentVersion\"=\"6.3\"\n\"CurrentBuildNumber\"=\"7601\"\n"
        "[HKEY_CURRENT_USER\\Control Panel\\International\\Geo]\n\"Nation\"=\"244\"\n");
  testing::SmbiosBuilder table;
  table.biosInfo().systemInfo("Castavel 2XVORANTIS", "USA12C3456", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16})
      .enclosure(0x31323334).oemStrings({"cds_d HDR", "BDRW FBYTE=5h3P.", "CNB1 02-xxxxxxx-1xxxx3xxxxxxxxxxx"})
      .endOfTable();
  const auto dump = testing::SmbiosDump(table, 3, 2);
  Write(a / "smbios.bin", std::string(dump.begin(), dump.end()));
  Write(a / "wmi.ini", "[Win32_ComputerSystem]\nModel=Castavel\n[Win32_BaseBoard]\nProduct=\" B1 \"\n");
  Write(a / "drive_c/zn/bin/QUAREL.INI",
        testing::Iconv("[BIOS Strings]\r\nBrandName=Premium Brym\r\nSKUOptionConfig=zp9\r\nBurningFlag=0\r\n", "UTF-16"));
}

// The same disk and registry with this machine's own firmware table, where it can be read.
void ThisMachinesTable(const fs::path& a, const fs::path& scratch) {
  if (access("/sys/firmware/dmi/tables/DMI", R_OK) != 0)
    GTEST_SKIP() << "no readable /sys/firmware/dmi/tables";
  LogicalDrivesMachine(a, scratch);
  fs::remove(a / "smbios.bin");
  if (Shell(Tool("dmidecode") + " --dump-bin " + Q(a / "smbios.bin") + " >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "dmidecode --dump-bin could not read the firmware table";
}

struct Case {
  const char* name;
  std::function<void(const fs::path&, const fs::path&)> make;
  std::vector<int> settingsEntries;  // table entries (from 1) whose volume holds the file
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class CaptureHost : public ::testing::TestWithParam<Case> {};

TEST_P(CaptureHost, ReplayAnswersAsTheOriginalMachine) {
  ScratchDir scratch;
  const fs::path a = scratch.path / "A", b = scratch.path / "B";
  GetParam().make(a, scratch.path);
  if (HasFatalFailure() || IsSkipped()) return;

  const Captured captured = Capture(Dravik() + " --machine " + Q(a) + " capture " + Q(b) + " 2>&1");
  ASSERT_EQ(captured.status, 0) << captured.out;
  EXPECT_EQ(captured.out.find("dravik: capture:"), std::string::npos) << "no step fails here\n" << captured.out;
  // The manifest is JSON that names this build and every step, none failed.
  const Captured manifest = Capture(
      "python3 -c 'import json, sys; m = json.load(open(sys.argv[1])); "
      "assert m[\"dravik_version\"] and m[\"failures\"] == [], m[\"failures\"]; "
      "print(\" \".join(s[\"step\"] for s in m[\"steps\"] if s[\"ok\"]))' " + Q(b / "capture.json") + " 2>&1");
  EXPECT_EQ(manifest.status, 0) << manifest.out;
  EXPECT_EQ(manifest.out,
            "trace_switch kxflag windows_version nation code_pages smbios wmi_computer_system wmi_baseboard "
            "oem_file boot_ini disk0_mbr disk0_size disk0_layout disk0_extended_chain "
            "disk0_entry1_settings_file disk0_entry2_settings_file disk0_entry3_settings_file "
            "disk0_entry4_settings_file disk0_image vendor_library\n");
  // The build's stand-in answers from the captured texts, as the vendor library did, with
  // nothing put beside them.
  if (fs::exists(a / "system32/Velbrix.dll")) {
    ASSERT_TRUE(fs::exists(b / "system32/Velbrix.cfg"));
    EXPECT_FALSE(fs::exists(b / "system32/Velbrix.dll"));
  }

  for (const auto& name : kQueryExports)
    EXPECT_EQ(Answer(b, name, scratch.path), Answer(a, name, scratch.path)) << name;
  // The answers the library gave on A, recorded in answers.json, are B's.
  const Captured verified = Capture(Dravik() + " --machine " + Q(b) + " verify 2>&1");
  EXPECT_EQ(verified.status, 0) << verified.out;
  EXPECT_EQ(verified.out, "verify: 18 answer(s), each as the machine gave it\n");
  // Everything inspect sees is the same, apart from where the machine folder is and the disk's
  // file, which is the original's raw image and the capture's virtual hard disk.
  const auto inspect = [](const fs::path& machine) {
    std::string out = Capture(Dravik() + " --machine " + Q(machine) + " inspect --json").out;
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"\"folder\":\"" + machine.string() + "\"", "\"folder\":\"\""},
             {"\"file\":\"disks/PhysicalDrive0.vhd\"", "\"file\":\"disks/PhysicalDrive0\""},
             {",\"format\":\"dynamic virtual hard disk\"", ""},
             {",\"format\":\"raw image\"", ""}})
      if (const auto at = out.find(from); at != std::string::npos) out.replace(at, from.size(), to);
    // The vendor library's file: the machine's own on A, the build's stand-in on B.
    const std::string file = "\"vendor_library_file\":\"";
    if (const auto at = out.find(file); at != std::string::npos)
      out.erase(at + file.size(), out.find('"', at + file.size()) - (at + file.size()));
    return out;
  };
  EXPECT_EQ(inspect(b), inspect(a));
  EXPECT_NE(Capture(Dravik() + " --machine " + Q(b) + " inspect").out.find(
                "disks/PhysicalDrive0.vhd: ok, dynamic virtual hard disk"), std::string::npos);

  // The disk: a dynamic virtual hard disk that qemu reads as the original at every range read
  // and as zeros elsewhere, a small file, the settings files as ntfscat reads them from the
  // original's volumes.
  const fs::path disk = b / "disks/PhysicalDrive0.vhd", original = a / "disks/PhysicalDrive0";
  EXPECT_FALSE(fs::exists(b / "disks/PhysicalDrive0"));
  const Captured compared = Capture(VhdCompare() + " " + Q(disk) + " " + Q(original) + " " + Q(b / "capture.json") + " 2>&1");
  EXPECT_EQ(compared.status, 0) << compared.out;
  EXPECT_LT(fs::file_size(disk), fs::file_size(original) / 4);
  for (const auto& p : DumpDisk(original)) {
    if (p.number > 4) continue;
    const fs::path volume = scratch.path / ("original-" + std::to_string(p.number));
    ASSERT_EQ(Shell("dd if=" + Q(original) + " of=" + Q(volume) + " bs=512 skip=" +
                    std::to_string(p.start) + " count=" + std::to_string(p.size) + " status=none"),
              0);
    const Captured read = Capture(Dravik() + " read-ntfs --image " + Q(disk) + " " +
                                  std::to_string(p.number - 1) + " znkxd.ini 2>/dev/null");
    const bool holds = std::count(GetParam().settingsEntries.begin(), GetParam().settingsEntries.end(), p.number) > 0;
    if (holds) {
      const auto cat = Cat(volume, "znkxd.ini");
      ASSERT_TRUE(cat) << "entry " << p.number;
      EXPECT_EQ(read.status, 0) << "entry " << p.number;
      EXPECT_EQ(read.out, *cat) << "entry " << p.number;
    } else {
      EXPECT_EQ(read.status, 1) << "entry " << p.number;
    }
  }

  // The firmware table: dmidecode reads the captured dump as it reads the original.
  const auto decode = [](const fs::path& dump) {
    const Captured d = Capture(Tool("dmidecode") + " --from-dump " + Q(dump) + " 2>&1");
    EXPECT_EQ(d.status, 0) << d.out;
    const std::size_t from = d.out.find("Reading SMBIOS/DMI data from file");  // names the file
    return from == std::string::npos ? d.out : d.out.substr(d.out.find('\n', from) + 1);
  };
  EXPECT_EQ(decode(b / "smbios.bin"), decode(a / "smbios.bin"));
}

INSTANTIATE_TEST_SUITE_P(Machines, CaptureHost,
                         ::testing::Values(Case{"Demo", DemoMachine, {3}},
                                           Case{"LogicalDrives", LogicalDrivesMachine, {1, 3}},
                                           Case{"ThisMachinesTable", ThisMachinesTable, {1, 3}}),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST(CaptureHostCommand, RefusesAFolderThatHoldsSomething) {
  ScratchDir scratch;
  const fs::path out = scratch.path / "out";
  Write(out / "kept.txt", "mine");
  const Captured refused = Capture(Dravik() + " capture " + Q(out) + " 2>&1");
  EXPECT_EQ(refused.status, 2) << refused.out;
  EXPECT_NE(refused.out.find("exists and is not an empty folder"), std::string::npos) << refused.out;
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1);
  Write(scratch.path / "file", "x");
  EXPECT_EQ(Capture(Dravik() + " capture " + Q(scratch.path / "file") + " 2>&1").status, 2);
  EXPECT_EQ(Capture(Dravik() + " capture 2>&1").status, 2);
  // A folder that cannot be made says why, and exits 1.
  const Captured unmade = Capture(Dravik() + " capture " + Q(scratch.path / "file/out") + " 2>&1");
  EXPECT_EQ(unmade.status, 1) << unmade.out;
  EXPECT_NE(unmade.out.find("cannot make the folder " + (scratch.path / "file/out").string() + ": Not a directory"),
            std::string::npos) << unmade.out;
  // An empty folder is taken, and so is one that does not exist yet; without a machine there is
  // no disk, no table and no file, and the manifest says so.
  fs::create_directory(scratch.path / "empty");
  EXPECT_EQ(Capture("env -u DRAVIK_MACHINE " + Dravik() + " capture " + Q(scratch.path / "empty")).status, 0);
  EXPECT_FALSE(fs::exists(scratch.path / "empty/disks/PhysicalDrive0.vhd"));
  const std::string manifest = ReadText(scratch.path / "empty/capture.json");
  EXPECT_NE(manifest.find("disk0_mbr: \\\\\\\\.\\\\PhysicalDrive0 does not open"), std::string::npos) << manifest;
}

// verify names every answer the replay gives otherwise than the machine did, and exits 1; a
// folder without recorded answers is not one it can check (exit 2).
TEST(CaptureHostCommand, VerifySaysEachDifference) {
  ScratchDir scratch;
  const fs::path a = scratch.path / "A", b = scratch.path / "B";
  DemoMachine(a, scratch.path);
  ASSERT_EQ(Capture(Dravik() + " --machine " + Q(a) + " capture " + Q(b) + " 2>&1").status, 0);
  // The customer's board and trace switch, changed after the capture.
  Write(b / "wmi.ini", "[Win32_ComputerSystem]\r\nModel=\"Tremonte 5200\"\r\n"
                       "[Win32_BaseBoard]\r\nProduct=\"Other\"\r\n");
  const Captured changed = Capture(Dravik() + " --machine " + Q(b) + " verify 2>&1");
  EXPECT_EQ(changed.status, 1) << changed.out;
  EXPECT_NE(changed.out.find("GetKXPlatform: pPlatform \"KX-5200 Rev. B\" on the machine, \"Other\" here\n"),
            std::string::npos) << changed.out;
  EXPECT_NE(changed.out.find("GetKXPlatform: pPlatform bytes \"4b582d35323030205265762e2042\" on the machine, "
                             "\"4f74686572\" here\n"), std::string::npos) << changed.out;
  fs::remove(b / "answers.json");
  const Captured none = Capture(Dravik() + " --machine " + Q(b) + " verify 2>&1");
  EXPECT_EQ(none.status, 2) << none.out;
  EXPECT_NE(none.out.find("holds no recorded answers"), std::string::npos) << none.out;
}

// The largest disk the format is read for elsewhere (2040 GiB: qemu and Windows stop there) and
// a 2 TiB disk, sparse, each with a table and one unformatted partition, are captured into files
// of a few MiB; qemu reads the first as the disk, the host build both.
TEST(CaptureHostCommand, DisksOfTerabytesAreSmallFiles) {
  for (const auto& [size, qemuReads] : {std::pair<std::uint64_t, bool>{2040ull << 30, true}, {2ull << 40, false}}) {
    ScratchDir scratch;
    const fs::path a = scratch.path / "A", b = scratch.path / "B", disk = a / "disks/PhysicalDrive0";
    fs::create_directories(a / "disks");
    ASSERT_EQ(Shell("truncate -s " + std::to_string(size) + " " + Q(disk)), 0);
    ASSERT_EQ(Shell("printf 'label: dos\\n1: start=2048, size=4096, type=7\\n' | " + Tool("sfdisk") +
                    " -q --no-reread --no-tell-kernel " + Q(disk) + " >/dev/null 2>&1"), 0);
    const Captured captured = Capture(Dravik() + " --machine " + Q(a) + " capture " + Q(b) + " 2>&1");
    ASSERT_EQ(captured.status, 0) << captured.out;
    EXPECT_LT(fs::file_size(b / "disks/PhysicalDrive0.vhd"), 8u << 20) << size;
    if (qemuReads) {
      const Captured compared = Capture(VhdCompare() + " " + Q(b / "disks/PhysicalDrive0.vhd") + " " + Q(disk) +
                                        " " + Q(b / "capture.json") + " 2>&1");
      EXPECT_EQ(compared.status, 0) << compared.out;
    }
    const auto described = [](const fs::path& m) {
      const std::string out = Capture(Dravik() + " --machine " + Q(m) + " inspect").out;
      return out.substr(out.find("\ndisk0\n"), out.find("\nsmbios\n") - out.find("\ndisk0\n"));
    };
    EXPECT_EQ(described(b), described(a)) << size;
  }
}

// A disk image that cannot be written whole (here: beyond the file size limit) is a failure
// in capture.json with the system's reason, and the command exits 1.
TEST(CaptureHostCommand, ADiskImageItCannotWriteIsAFailureWithItsReason) {
  ScratchDir scratch;
  const fs::path a = scratch.path / "A", b = scratch.path / "B";
  DemoMachine(a, scratch.path);
  if (HasFatalFailure()) return;
  const Captured c = Capture("bash -c \"trap '' XFSZ; ulimit -f 1024; exec " + Dravik() + " --machine " + Q(a) +
                             " capture " + Q(b) + "\" 2>&1");
  EXPECT_EQ(c.status, 1) << c.out;
  EXPECT_NE(c.out.find("dravik: cannot write disks/PhysicalDrive0.vhd: File too large"), std::string::npos) << c.out;
  const Captured manifest = Capture(
      "python3 -c 'import json, sys; m = json.load(open(sys.argv[1])); "
      "print(m[\"failures\"]); print([s for s in m[\"steps\"] if s[\"step\"] == \"write\"])' " +
      Q(b / "capture.json") + " 2>&1");
  EXPECT_EQ(manifest.out,
            "['write disks/PhysicalDrive0.vhd: File too large']\n"
            "[{'step': 'write', 'into': 'disks/PhysicalDrive0.vhd', 'ok': False, 'reason': 'File too large'}]\n");
}

// A capture killed at each of its steps leaves the marker (and no capture.json until the very
// end); inspect and a replay on that folder say on standard error that it is unfinished and
// answer, exit code included, as they answer without the marker. A capture that finishes leaves
// no marker and a manifest that says it is complete, and nothing is said.
TEST(CaptureHostCommand, AKilledCaptureSaysItIsUnfinished) {
  ScratchDir scratch;
  const fs::path a = scratch.path / "A";
  DemoMachine(a, scratch.path);
  if (HasFatalFailure()) return;
  const auto run = [](const fs::path& machine, const std::string& words) {
    return Capture(Dravik() + " --machine " + Q(machine) + " " + words + " 2>&1 >/dev/null; echo \"exit $?\"").out;
  };
  const std::string said = " is an unfinished capture (capture.incomplete is there)";
  for (const std::string step : {"registry.reg", "smbios.bin", "wmi.ini", "drive_c/ZN/Bin/quarel.ini", "drive_c/boot.ini",
                                 "system32/Velbrix.cfg", "disks/PhysicalDrive0.vhd", "disk-block", "capture.json", "done"}) {
    const fs::path b = scratch.path / ("killed-at-" + std::to_string(std::hash<std::string>{}(step)));
    const Captured killed = Capture("DRAVIK_CAPTURE_STOP=" + step + " " + Dravik() + " --machine " + Q(a) +
                                    " capture " + Q(b) + " >/dev/null 2>&1; echo $?");
    EXPECT_EQ(killed.out, "137\n") << step << ": killed by SIGKILL";
    EXPECT_TRUE(fs::exists(b / "capture.incomplete")) << step;
    EXPECT_EQ(fs::exists(b / "capture.json"), step == "done") << step;
    for (const char* words : {"inspect", "GetBrandName", "GetNPCVersion", "read-ntfs 0 2 znkxd.ini"}) {
      const std::string marked = run(b, words);
      EXPECT_NE(marked.find(b.string() + said), std::string::npos) << step << ": " << words << "\n" << marked;
      fs::rename(b / "capture.incomplete", b / "put-aside");
      const std::string unmarked = run(b, words);
      fs::rename(b / "put-aside", b / "capture.incomplete");
      EXPECT_EQ(unmarked.find(said), std::string::npos) << unmarked;
      EXPECT_EQ(marked.substr(marked.rfind("exit ")), unmarked.substr(unmarked.rfind("exit "))) << step << ": " << words;
    }
  }
  const fs::path done = scratch.path / "finished";
  ASSERT_EQ(Capture(Dravik() + " --machine " + Q(a) + " capture " + Q(done) + " 2>&1").status, 0);
  EXPECT_FALSE(fs::exists(done / "capture.incomplete"));
  EXPECT_NE(ReadText(done / "capture.json").find("\"complete\":true"), std::string::npos);
  EXPECT_EQ(run(done, "inspect"), "exit 0\n");
}

// The OEM file that is there but cannot be read (by nobody, when root) is captured as such: a
// marker beside its name, which the replay honours with Windows' answers for such a file, and
// inspect calls it unreadable, not missing.
TEST(CaptureHostCommand, AFileItCannotReadIsCapturedAsUnreadable) {
  std::string as;
  if (geteuid() == 0) {
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "root without /usr/bin/setpriv: no user for whom permissions count";
    as = "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups ";
  }
  ScratchDir scratch;
  fs::permissions(scratch.path, fs::perms::all);
  const fs::path a = scratch.path / "A", out = scratch.path / "out", b = out / "B";
  DemoMachine(a, scratch.path);
  if (HasFatalFailure()) return;
  fs::create_directory(out);
  fs::permissions(out, fs::perms::all);
  fs::permissions(a / "drive_c/ZN/Bin/quarel.ini", fs::perms::none);
  const Captured c = Capture(as + Dravik() + " --machine " + Q(a) + " capture " + Q(b) + " 2>&1");
  EXPECT_NE(c.out.find("oem_file: the file exists but does not open for reading; captured as unreadable "
                       "(drive_c/ZN/Bin/quarel.ini.unreadable)"), std::string::npos) << c.out;
  EXPECT_FALSE(fs::exists(b / "drive_c/ZN/Bin/quarel.ini"));
  ASSERT_TRUE(fs::exists(b / "drive_c/ZN/Bin/quarel.ini.unreadable"));
  EXPECT_EQ(fs::file_size(b / "drive_c/ZN/Bin/quarel.ini.unreadable"), 0u);
  EXPECT_NE(ReadText(b / "capture.json").find("\"present\":true,\"readable\":false"), std::string::npos);
  for (const char* name : {"GetBrandName", "IsBrymPlatform", "IsCreateDesktopIcon", "GetCNBInstallType"}) {
    const std::string original = Capture(as + Dravik() + " --machine " + Q(a) + " " + name + " 2>&1").out;
    EXPECT_EQ(Capture(Dravik() + " --machine " + Q(b) + " " + name + " 2>&1").out, original) << name;
  }
  EXPECT_EQ(Capture(Dravik() + " --machine " + Q(b) + " IsCreateDesktopIcon").out, "result=1\n");
  EXPECT_NE(Capture(Dravik() + " --machine " + Q(b) + " inspect").out.find(
                "drive_c/ZN/Bin/quarel.ini: unreadable (on the machine but not readable there"), std::string::npos);
}

// "source" names the machine folder only, unless --keep-paths asks for its path (a path may
// hold the user's name).
TEST(CaptureHostCommand, TheSourceKeepsItsPathOnlyWhenAsked) {
  ScratchDir scratch;
  const fs::path a = scratch.path / "A";
  DemoMachine(a, scratch.path);
  if (HasFatalFailure()) return;
  const auto source = [&](const std::string& options, const fs::path& b) {
    EXPECT_EQ(Capture(Dravik() + " --machine " + Q(a) + " capture " + options + Q(b) + " >/dev/null 2>&1").status, 0);
    return Capture("python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))[\"source\"])' " +
                   Q(b / "capture.json")).out;
  };
  EXPECT_EQ(source("", scratch.path / "B"), "simulated machine A\n");
  EXPECT_EQ(source("--keep-paths ", scratch.path / "C"), "simulated machine " + a.string() + "\n");
}

// A regedit export of 64-bit Windows holds both views; the library, a 32-bit program, reads
// HKLM\Software\WOW6432Node\... there, and inspect says so. A file without that key is read
// as it stands (a capture writes the keys under the names the library asks for).
TEST(CaptureHostCommand, ARegistryOf64BitWindowsIsReadAsA32BitProgramReadsIt) {
  struct Row {
    const char* name;
    std::string reg;
    const char* model;  // GetKXModel's output
    bool traced;        // the trace switch on
    const char* said;   // inspect's line for registry.reg
  };
  const std::string header = "Windows Registry Editor Version 5.00\r\n\r\n";
  const std::string native = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\KXFlag]\r\n\"KXModel\"=dword:00000001\r\n";
  const std::string wow = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\KXFlag]\r\n\"KXModel\"=dword:00000007\r\n"
                          "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Vennor\\Lumaset]\r\n";
  const std::vector<Row> rows = {
      {"64-bit export", header + native + wow, "result=7\n", true,
       "registry.reg:            ok, view 32-bit on 64-bit Windows: HKLM\\Software\\WOW6432Node\n"},
      {"64-bit export without the keys in the 32-bit view",
       header + native + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Other]\r\n", "result=0\n", false,
       "registry.reg:            ok, view 32-bit on 64-bit Windows: HKLM\\Software\\WOW6432Node\n"},
      {"one view", header + native + "[HKEY_LOCAL_MACHINE\\Software\\Vennor\\Lumaset]\r\n", "result=1\n", true,
       "registry.reg:            ok\n"},
  };
  for (const Row& r : rows) {
    ScratchDir scratch;
    Write(scratch.path / "registry.reg", r.reg);
    const std::string m = " --machine " + Q(scratch.path) + " ";
    EXPECT_EQ(Capture(Dravik() + m + "GetKXModel 2>/dev/null").out, r.model) << r.name;
    const Captured traced = Capture(Dravik() + m + "--trace GetNPCVersion 2>&1 >/dev/null");
    EXPECT_EQ(!traced.out.empty(), r.traced) << r.name << "\n" << traced.out;
    EXPECT_NE(Capture(Dravik() + m + "inspect").out.find(std::string("  ") + r.said), std::string::npos)
        << r.name << "\n" << Capture(Dravik() + m + "inspect").out;
  }
}

// A file of the folder that cannot be written is named with the system's reason, and the
// command exits 1: an empty folder this user may not write into (as nobody when root).
TEST(CaptureHostCommand, AFileItCannotWriteIsNamedWithItsReason) {
  std::string as;
  if (geteuid() == 0) {
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "root without /usr/bin/setpriv: no user for whom permissions count";
    as = "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups ";
  }
  ScratchDir scratch;
  fs::permissions(scratch.path, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  const fs::path out = scratch.path / "out";
  fs::create_directory(out);
  fs::permissions(out, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  if (geteuid() != 0) fs::permissions(out, fs::perms::owner_read | fs::perms::owner_exec);
  const Captured c = Capture("env -u DRAVIK_MACHINE " + as + Dravik() + " capture " + Q(out) + " 2>&1");
  EXPECT_EQ(c.status, 1) << c.out;
  EXPECT_NE(c.out.find("dravik: cannot write capture.json: Permission denied"), std::string::npos) << c.out;
}

}  // namespace
}  // namespace dravik::hosttest
