// The vendor DMI exports through the host build: the dravik command and libdravik.so over a
// simulated machine whose system directory holds our stand-in "Velbrix.dll" (a real shared
// object the host Libraries port loads), with an SMBIOS dump for the OEM strings.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dmi/cpc_options.h"
#include "fake_platform.h"
#include "machine_dir.h"
#include "platform/host/host_ports.h"
#include "smbios_builder.h"

namespace {

namespace fs = std::filesystem;
using dravik::testing::MachineDir;
using dravik::testing::SmbiosBuilder;

const fs::path kBin = DRAVIK_BIN_DIR;
const fs::path kStandIn = fs::path(DRAVIK_STAND_INS_DIR) / "Velbrix.dll";

std::string Registry(const std::string& version) {
  std::string values;
  if (version == "10.0") {
    values = "\"CurrentMajorVersionNumber\"=dword:0000000a\n\"CurrentMinorVersionNumber\"=dword:00000000\n"
             "\"CurrentVersion\"=\"6.3\"\n";
  } else {
    values = "\"CurrentVersion\"=\"" + version + "\"\n";
  }
  return "Windows Registry Editor Version 5.00\n\n"
         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion]\n" + values;
}

// A machine of that Windows version with these OEM strings in its firmware table.
void Prepare(const MachineDir& m, const std::string& version, const std::vector<std::string>& oem) {
  m.write("registry.reg", Registry(version));
  SmbiosBuilder b;
  b.biosInfo().oemStrings(oem).endOfTable();
  const auto dump = dravik::testing::SmbiosDump(b, 2, 7);
  m.write("smbios.bin", std::string(dump.begin(), dump.end()));
}

// The stand-in and its settings in `dir`.
void PlaceVendor(const fs::path& dir, const std::string& config) {
  fs::create_directories(dir);
  fs::copy_file(kStandIn, dir / "Velbrix.dll", fs::copy_options::overwrite_existing);
  std::ofstream(dir / "Velbrix.cfg", std::ios::binary) << config;
}

int Loads(const fs::path& dir) {
  std::ifstream in(dir / "Velbrix.loads");
  int n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

// Runs `program --machine ROOT EXPORT` in `cwd` and gives its result line's number.
int Call(const fs::path& program, const MachineDir& m, const std::string& name,
         const fs::path& cwd = fs::temp_directory_path()) {
  const std::string command = "cd '" + cwd.string() + "' && '" + program.string() + "' --machine '" +
                              m.root() + "' " + name + " 2>&1";
  std::FILE* out = popen(command.c_str(), "r");
  if (out == nullptr) return -100;
  std::string text;
  char chunk[256];
  while (std::fgets(chunk, sizeof chunk, out) != nullptr) text += chunk;
  const int status = pclose(out);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << "\n" << text;
  const auto at = text.find("result=");
  if (at == std::string::npos) {
    ADD_FAILURE() << command << "\n" << text;
    return -100;
  }
  return std::stoi(text.substr(at + 7));
}

struct Case {
  std::string version;
  std::vector<std::string> oem;
  std::string config;
  std::string exportName;
  int expected;
  int loads;
};

void RunCases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    MachineDir m;
    Prepare(m, c.version, c.oem);
    PlaceVendor(m.path("system32"), c.config);
    const std::string label = c.exportName + " on " + c.version + " with " + c.config;
    EXPECT_EQ(Call(kBin / "dravik", m, c.exportName), c.expected) << label;
    EXPECT_EQ(Loads(m.path("system32")), c.loads) << label;
  }
}

// The OEM strings have no keyword, so on Windows 6.0 the vendor library answers.
TEST(VendorDmiHost, ExportsAnswerFromTheStandIn) {
  RunCases({
      {"6.0", {"no keyword"}, "type1=x CDS_P hdrbdrw\n", "GetCPCVersion", 2, 2},
      {"6.0", {"no keyword"}, "type1=CDS_D BDRW\n", "GetCPCVersion", 1, 2},
      {"6.1", {"none"}, "type1=CDS_E\n", "GetCPCVersion", -1, 0},
      {"5.1", {"none"}, "type1=CDS_E\n", "GetCPCVersion", -1, 0},
      {"10.0", {"none"}, "type1=CDS_E\n", "GetCPCVersion", -1, 0},
      // A text longer than the size the library reported is no answer.
      {"6.0", {}, "type1=CDS_E\ntype1-size=3\n", "GetCPCVersion", -1, 2},
      {"6.0", {}, "options=tvout,ntsc,pal\r\n", "GetCPCTVOut", 0, 2},
      {"6.0", {}, "options=TVOUT PAL\n", "GetCPCTVOut", 1, 2},
      {"6.0", {}, "options=TVOUT PAL\noptions-result=0\n", "GetCPCTVOut", -1, 2},
      {"6.0", {}, "options=TVOUT PAL\noptions-size=1\n", "GetCPCTVOut", -1, 1},
      {"6.0", {}, "type1=CDS_E\n", "GetCPCTVOut", -1, 1},  // no options text: size 0
      {"10.0", {}, "options=TVOUT PAL\n", "GetCPCTVOut", -1, 0},
  });
}

// Answers from the firmware's OEM strings, which need the machine's WMI to serve smbios.bin.
TEST(VendorDmiHost, OemStringsAnswerBeforeTheStandIn) {
  {
    MachineDir probe;
    Prepare(probe, "6.1", {"CDS_E"});
    // A wrong answer here is a failure of the host WMI, not a missing environment.
    ASSERT_EQ(Call(kBin / "dravik", probe, "GetCPCVersionFromBios"), 0)
        << "the host build's WMI does not serve the machine's smbios.bin";
  }
  RunCases({
      {"6.0", {"CDS_", "E"}, "type1=CDS_P\n", "GetCPCVersion", 0, 0},
      {"6.0", {"CDS_D", "FBYTE=5c4N."}, "type1=CDS_P\n", "GetCPCVersion", 1, 0},
      {"6.0", {"x", "FBYTE=5c4N."}, "type1=CDS_P\n", "GetCPCVersion", 4, 0},
      {"10.0", {"FBYTE=5d."}, "type1=CDS_E\n", "GetCPCVersion", 3, 0},
      {"5.1", {"FBYTE=3P3Q.", "5j"}, "", "GetBurnerType", 1, 0},
      {"6.0", {"FBYTE=3P5h"}, "", "GetBurnerType", -1, 0},
  });
}

// The same answers in this process: the host build's registry, files, system facts and
// libraries over the machine (so the stand-in is the shared object dlopen loads), with the
// firmware table served by the fake's WMI.
TEST(VendorDmiHost, OemStringsAndTheStandInInProcess) {
  namespace host = dravik::platform::host;
  struct InProcessCase {
    std::string version;
    std::vector<std::string> oem;
    std::string config;
    int cpc, burner, loads;
  };
  const std::vector<InProcessCase> cases = {
      {"6.0", {"CDS_", "E"}, "type1=CDS_P\n", 0, -1, 0},
      {"6.0", {"CDS_D", "FBYTE=5c4N5h."}, "type1=CDS_P\n", 1, 2, 0},
      {"6.0", {"x", "FBYTE=5c4N."}, "type1=CDS_P\n", 4, -1, 0},
      {"6.0", {"FBYTE=3Q"}, "type1=CDS_P HDRBDRW\n", 2, -1, 2},
      {"10.0", {"FBYTE=5d3P."}, "type1=CDS_E\n", 3, 0, 0},
      {"5.1", {"FBYTE=3P3Q.", "5j"}, "type1=CDS_E\n", -1, 1, 0},
  };
  for (const auto& c : cases) {
    MachineDir m;
    Prepare(m, c.version, c.oem);
    PlaceVendor(m.path("system32"), c.config);
    const host::Machine machine(m.root());
    const auto registry = host::MakeRegistry(machine);
    const auto files = host::MakeFiles(machine);
    const auto system = host::MakeSystem(machine, *registry);
    const auto libraries = host::MakeLibraries(machine);
    dravik::testing::FakePlatform rest;
    SmbiosBuilder b;
    b.biosInfo().oemStrings(c.oem).endOfTable();
    dravik::testing::InstallSmbios(rest, 2, 7, b.table());
    const auto f = rest.ports();
    dravik::Library lib(dravik::platform::Platform{f.devices, *files, f.processes, *registry,
                                                   f.debugger, f.wmi, *system, f.profiles,
                                                   *libraries});
    const std::string label = c.version + " " + ::testing::PrintToString(c.oem);
    EXPECT_EQ(dravik::dmi::GetCPCVersion(lib), c.cpc) << label;
    EXPECT_EQ(dravik::dmi::GetBurnerType(lib), c.burner) << label;
    EXPECT_EQ(Loads(m.path("system32")), c.loads) << label;
  }
}

TEST(VendorDmiHost, NoLibraryGivesNoAnswer) {
  MachineDir m;
  Prepare(m, "6.0", {"nothing"});
  EXPECT_EQ(Call(kBin / "dravik", m, "GetCPCVersion"), -1);
  EXPECT_EQ(Call(kBin / "dravik", m, "GetCPCTVOut"), -1);
}

// Beside the library (here also the program's folder) first, then the system directory; never
// the current directory.
TEST(VendorDmiHost, SearchOrderLeavesTheCurrentDirectoryOut) {
  MachineDir m;
  Prepare(m, "6.0", {"nothing"});
  const fs::path program = m.path("setup");
  fs::create_directories(program);
  fs::copy_file(kBin / "dravik", program / "dravik");
  fs::copy_file(kBin / "libdravik.so", program / "libdravik.so");
  const fs::path planted = m.path("drive_c/Downloads");
  PlaceVendor(planted, "type1=CDS_E\n");

  EXPECT_EQ(Call(program / "dravik", m, "GetCPCVersion", planted), -1);
  EXPECT_EQ(Loads(planted), 0);

  PlaceVendor(m.path("system32"), "type1=CDS_P\n");
  EXPECT_EQ(Call(program / "dravik", m, "GetCPCVersion", planted), 3);
  PlaceVendor(program, "type1=CDS_D\n");
  EXPECT_EQ(Call(program / "dravik", m, "GetCPCVersion", planted), 1);
  EXPECT_EQ(Loads(program), 2);
  EXPECT_EQ(Loads(m.path("system32")), 2);
  EXPECT_EQ(Loads(planted), 0);
}

// Beside the library (the folder a set-up unpacks both into), never beside the program: the
// command in bin/ loads ../lib/libdravik.so, as the install lays them out.
TEST(VendorDmiHost, BesideTheLibraryNeverBesideTheProgram) {
  MachineDir m;
  Prepare(m, "6.0", {"nothing"});
  const fs::path bin = m.path("setup/bin");
  const fs::path lib = m.path("setup/lib");
  fs::create_directories(bin);
  fs::create_directories(lib);
  fs::copy_file(kBin / "dravik", bin / "dravik");
  fs::copy_file(kBin / "libdravik.so", lib / "libdravik.so");
  PlaceVendor(bin, "type1=CDS_D\n");
  EXPECT_EQ(Call(bin / "dravik", m, "GetCPCVersion"), -1);
  PlaceVendor(lib, "type1=CDS_P\n");
  EXPECT_EQ(Call(bin / "dravik", m, "GetCPCVersion"), 3);
  EXPECT_EQ(Loads(bin), 0);
  EXPECT_EQ(Loads(lib), 2);
}

}  // namespace
