// dravik capture over the fake machine: what each step writes into the machine folder, the disk
// ranges it keeps against the reads the disk saw, and every step failing in turn while the
// others are still captured and the manifest names what failed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bytes/le.h"
#include "bytes/mbr.h"
#include "capture/capture.h"
#include "fake_platform.h"
#include "ntfs/ntfs.h"
#include "ntfs_image_builder.h"
#include "smbios_builder.h"

namespace dravik {
namespace {

using testing::FakePlatform;
using platform::Hive;

constexpr char16_t kDisk0[] = u"\\\\.\\PhysicalDrive0";
constexpr std::uint32_t kExtendedStart = 20000;  // sectors; the chain's records follow

std::uint32_t Type1Size() { return 12; }
int Type1(char* buffer) {
  std::memcpy(buffer, "CDS_P BDRW", 11);
  return 0;
}
std::uint32_t OptionsSize() { return 16; }
std::uint8_t Options(char* buffer, std::uint32_t) {
  std::memcpy(buffer, "TVOUT PAL", 10);
  return 1;
}
template <class Fn>
void* Address(Fn fn) {
  return reinterpret_cast<void*>(fn);
}

void Entry(std::vector<std::uint8_t>& sector, std::size_t index, std::uint8_t type,
           std::uint32_t first, std::uint32_t count) {
  const std::size_t at = mbr::kPartitionTable + mbr::kEntryBytes * index;
  sector[at + mbr::entry::kType] = type;
  bytes::StoreU32(sector, at + mbr::entry::kFirstSector, first);
  bytes::StoreU32(sector, at + mbr::entry::kSectorCount, count);
  bytes::StoreU16(sector, mbr::kBootSignature, mbr::kBootSignatureValue);
}

// A machine that answers every query: the trace switch and the override key, Windows 6.0 in
// Germany, an SMBIOS 2.7 table, both WMI classes, the OEM file and boot.ini, the vendor library
// beside the set-up program, and disk 0 with an NTFS volume holding the settings file (not
// resident, so its clusters are read) in entry 1 and an extended partition of two logical
// drives in entry 2.
void FullMachine(FakePlatform& m) {
  m.ansiCodePage = 1251;
  m.oemCodePage = 866;
  m.setDword(Hive::LocalMachine, u"Software\\Vennor\\Lumaset", u"DumpMsg", 1);
  m.setDword(Hive::LocalMachine, u"Software\\KXFlag", u"KXModel", 7);
  m.setString(Hive::LocalMachine, u"Software\\KXFlag", u"KXPlatform", u"Board \"X\"");
  m.osVersion = platform::OsVersion{6, 0, 6002};
  m.userGeo = 94;
  testing::SmbiosBuilder smbios;
  smbios.biosInfo().systemInfo("Brym 5200", "DEU9123456").oemStrings({"CDS_D", "FBYTE=3Q."}).endOfTable();
  testing::InstallSmbios(m, 2, 7, smbios.table());
  platform::Variant model{platform::win::kVtBstr, u"  Tremonte 1  ", {}, 0, 0};
  m.wmiClass(u"ROOT\\cimv2", u"Win32_ComputerSystem") = {{{u"Model", model}}};
  platform::Variant board{platform::win::kVtBstr, u"KX-1", {}, 0, 0};
  m.wmiClass(u"ROOT\\cimv2", u"Win32_BaseBoard") = {{{u"Product", board}}, {}};
  const std::string oem = "[BIOS Strings]\r\nBrandName=Brym\r\n";
  m.addFile(u"c:\\ZN\\Bin\\quarel.ini", {oem.begin(), oem.end()});
  m.addFile(u"C:\\boot.ini", {'[', 'b', ']'});
  m.addFile(u"C:\\Program Files\\Vendor\\Velbrix.dll", {'M', 'Z'});
  m.libraryFiles[u"C:\\Program Files\\Vendor\\Velbrix.dll"] = {
      {"DLL_GETBUFFERSIZETYPE1_11", Address(&OptionsSize)}, {"DLL_GETBUFFERSIZETYPE1", Address(&Type1Size)},
      {"DLL_GetType1Version", Address(&Type1)}, {"DLL_GETALLOPTIONS", Address(&Options)}};

  testing::NtfsImageBuilder ntfs(4096, 63, 0);
  ntfs.AddFile(u"znkxd.ini", std::vector<std::uint8_t>(5000, 'z'), false);
  testing::FakeDisk& d = m.disk(kDisk0);
  d.bytes = ntfs.Build();
  d.bytes.resize(16u << 20);
  std::vector<std::uint8_t> mbr(d.bytes.begin(), d.bytes.begin() + 512);
  Entry(mbr, 1, 0x05, kExtendedStart, 1000);
  std::copy(mbr.begin(), mbr.end(), d.bytes.begin());
  std::vector<std::uint8_t> ebr(512, 0);
  Entry(ebr, 0, 0x07, 63, 100);
  Entry(ebr, 1, 0x05, 200, 300);
  std::copy(ebr.begin(), ebr.end(), d.bytes.begin() + kExtendedStart * 512ll);
  std::vector<std::uint8_t> last(512, 0);
  Entry(last, 0, 0x0B, 63, 100);
  std::copy(last.begin(), last.end(), d.bytes.begin() + (kExtendedStart + 200) * 512ll);
  d.layout = platform::DriveLayout{0x1234, {{63 * 512ull, 1u << 20, 63, 1, 0x07, true, true}}};
}

// Paths kept, so that the manifest shows where each piece was found.
capture::MachineCapture Capture(FakePlatform& m, bool keepPaths = true) {
  Library lib(m.ports());
  return capture::CaptureMachine(lib, {"1.00.1709", "2026-12-30T08:00:00Z", "the fake", keepPaths});
}

std::map<std::string, std::vector<std::uint8_t>> Files(const capture::MachineCapture& c) {
  return {c.files.begin(), c.files.end()};
}

std::string Utf16Text(const std::vector<std::uint8_t>& bytes) {
  EXPECT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xFE);
  std::u16string text;
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
    text.push_back(static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8));
  return testing::Narrow(text);
}

std::string Text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(Capture, WritesWhatTheLibraryReadsIntoTheMachineFolder) {
  FakePlatform m;
  FullMachine(m);
  const auto c = Capture(m);
  EXPECT_EQ(c.failures, std::vector<std::string>{});
  auto files = Files(c);
  std::set<std::string> names;
  for (const auto& [name, bytes] : files) names.insert(name);
  EXPECT_EQ(names, (std::set<std::string>{"registry.reg", "smbios.bin", "wmi.ini", "capture.json",
                                          "drive_c/ZN/Bin/quarel.ini", "drive_c/boot.ini",
                                          "system32/Velbrix.cfg"}));
  EXPECT_EQ(c.files.back().first, "capture.json");

  EXPECT_EQ(Utf16Text(files["registry.reg"]),
            "Windows Registry Editor Version 5.00\r\n"
            "\r\n[HKEY_LOCAL_MACHINE\\Software\\Vennor\\Lumaset]\r\n"
            "\"DumpMsg\"=dword:00000001\r\n"
            "\r\n[HKEY_LOCAL_MACHINE\\Software\\KXFlag]\r\n"
            "\"KXModel\"=dword:00000007\r\n"
            "\"KXPlatform\"=\"Board \\\"X\\\"\"\r\n"
            "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion]\r\n"
            "\"CurrentMajorVersionNumber\"=dword:00000006\r\n"
            "\"CurrentMinorVersionNumber\"=dword:00000000\r\n"
            "\"CurrentVersion\"=\"6.0\"\r\n"
            "\"CurrentBuildNumber\"=\"6002\"\r\n"
            "\r\n[HKEY_CURRENT_USER\\Control Panel\\International\\Geo]\r\n"
            "\"Nation\"=\"94\"\r\n"
            "\r\n[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage]\r\n"
            "\"ACP\"=\"1251\"\r\n"
            "\"OEMCP\"=\"866\"\r\n");
  // The second board gives no "Product": the library stops there, and so does the replay.
  EXPECT_EQ(Utf16Text(files["wmi.ini"]),
            "[Win32_ComputerSystem]\r\nModel=\"  Tremonte 1  \"\r\n"
            "[Win32_BaseBoard]\r\nProduct=\"KX-1\"\r\n[Win32_BaseBoard]\r\n");
  EXPECT_EQ(Text(files["system32/Velbrix.cfg"]),
            "type1=CDS_P BDRW\ntype1-size=12\noptions=TVOUT PAL\noptions-size=16\noptions-result=1\n");
  EXPECT_EQ(Text(files["drive_c/ZN/Bin/quarel.ini"]), "[BIOS Strings]\r\nBrandName=Brym\r\n");

  const auto& dump = files["smbios.bin"];
  ASSERT_GT(dump.size(), 32u);
  EXPECT_EQ(Text({dump.begin(), dump.begin() + 4}), "_SM_");
  EXPECT_EQ(dump[6], 2);
  EXPECT_EQ(dump[7], 7);
  unsigned sum = 0, dmiSum = 0;
  for (std::size_t i = 0; i < 0x1F; ++i) sum += dump[i];
  for (std::size_t i = 0x10; i < 0x1F; ++i) dmiSum += dump[i];
  EXPECT_EQ(sum & 0xFF, 0u);
  EXPECT_EQ(dmiSum & 0xFF, 0u);
  EXPECT_EQ(dump[0x1C], 4);  // structures
  EXPECT_EQ(std::vector<std::uint8_t>(dump.begin() + 32, dump.end()),
            testing::SmbiosBuilder().biosInfo().systemInfo("Brym 5200", "DEU9123456")
                .oemStrings({"CDS_D", "FBYTE=3Q."}).endOfTable().table());

  const std::string manifest = Text(files["capture.json"]);
  for (const char* fact : {"\"dravik_version\":\"1.00.1709\"", "\"time\":\"2026-12-30T08:00:00Z\"",
                           "\"GetCountryAbbrName\":\"DEU\"", "\"records\":2",
                           "\"step\":\"disk0_entry1_settings_file\",\"from\":\"the raw NTFS reader: "
                           "znkxd.ini on table entry 1\",\"bytes\":5000",
                           // An entry without the file says why it has none.
                           "\"step\":\"disk0_entry3_settings_file\",\"from\":\"the raw NTFS reader: "
                           "znkxd.ini on table entry 3\",\"found\":false,\"search\":\"absent\","
                           "\"reason\":\"partition table: partition index 2 is empty\"",
                           "\"failures\":[]"})
    EXPECT_NE(manifest.find(fact), std::string::npos) << fact << "\n" << manifest;
  EXPECT_EQ(c.diskSize, 16u << 20);
}

// Without --keep-paths the vendor library's folder (the set-up's, which may hold the user's
// name) is left out of the manifest: its file name only.
TEST(Capture, TheVendorLibrarysFolderOnlyWhenPathsAreKept) {
  FakePlatform m;
  FullMachine(m);
  // found beside Dravik.dll, in C:\Program Files\Vendor
  const auto manifest = [&](bool keep) {
    const auto c = Capture(m, keep);
    return std::string(c.files.back().second.begin(), c.files.back().second.end());
  };
  EXPECT_NE(manifest(true).find("\"step\":\"vendor_library\",\"from\":\"C:\\\\Program Files\\\\Vendor\\\\Velbrix.dll\""), std::string::npos);
  const std::string bare = manifest(false);
  EXPECT_NE(bare.find("\"step\":\"vendor_library\",\"from\":\"Velbrix.dll\""), std::string::npos) << bare;
  EXPECT_EQ(bare.find("Program Files"), std::string::npos) << bare;
}

// The disk image holds exactly the bytes the disk gave back, and nothing else matters: with
// every other byte changed the reader finds what it found on the original.
TEST(Capture, DiskRangesAreExactlyTheReadsTheDiskSaw) {
  FakePlatform m;
  FullMachine(m);
  const auto original = m.disk(kDisk0).bytes;
  const auto c = Capture(m);

  capture::DiskRanges seen;
  for (const auto& [offset, count] : m.disk(kDisk0).reads) seen.add(offset, original.data() + offset, count);
  EXPECT_EQ(c.disk.ranges(), seen.ranges());
  EXPECT_TRUE(c.disk.ranges().count(kExtendedStart * 512ull)) << "the first extended boot record";
  EXPECT_TRUE(c.disk.ranges().count((kExtendedStart + 200) * 512ull)) << "the second one";
  EXPECT_LT(c.disk.bytes(), 64u * 1024);

  FakePlatform replay;
  auto& image = replay.disk(kDisk0).bytes;
  image.assign(original.size(), 0xE5);
  for (const auto& [offset, bytes] : c.disk.ranges())
    std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(offset));
  for (int index = 0; index < 4; ++index) {
    PositioningLookup a, b;
    auto devicesA = m.ports();
    auto devicesB = replay.ports();
    EXPECT_EQ(ntfs::ReadNtfsFile(devicesA.devices, a, 0, index, "znkxd.ini"),
              ntfs::ReadNtfsFile(devicesB.devices, b, 0, index, "znkxd.ini"))
        << "entry " << index + 1;
  }
}

// Each step the capture takes, failing for good on a fresh machine: the capture still ends, the
// manifest says what the failure cost, and every file the step does not make is as before.
TEST(Capture, EveryStepFailingInTurnLeavesTheRestCaptured) {
  FakePlatform clean;
  FullMachine(clean);
  const auto good = Files(Capture(clean));

  struct Case {
    std::string step;
    std::string said;                 // in capture.json
    std::set<std::string> differs;    // the files the step makes (capture.json always differs)
  };
  const std::set<std::string> registry{"registry.reg"}, wmi{"smbios.bin", "wmi.ini"},
      files{"drive_c/ZN/Bin/quarel.ini", "drive_c/boot.ini"}, vendor{"system32/Velbrix.cfg"}, none;
  const std::vector<Case> cases = {
      {"registry.open", "\"step\":\"trace_switch\",\"from\":\"HKEY_LOCAL_MACHINE\\\\Software\\\\Vennor\\\\Lumaset\",\"into\":\"registry.reg\",\"present\":false", registry},
      {"registry.query", "trace_switch: the value(s) DumpMsg could not be read", registry},
      {"system.version", "windows_version: GetVersionExW failed", registry},
      {"system.userGeoId", "nation: GetUserGeoID is not in KERNEL32", registry},
      {"system.geoInfoA", "\"GetCountryAbbrName\":\"ENU\"", none},
      {"wmi.coInitialize", "smbios: WMI step CoInitialize failed; no smbios.bin", wmi},
      {"wmi.createLocator", "wmi_computer_system: WMI step CoCreateInstance(WbemLocator) failed", wmi},
      {"wmi.connectServer", "wmi_baseboard: WMI step ConnectServer failed", wmi},
      {"wmi.setProxyBlanket", "smbios: WMI step CoSetProxyBlanket failed", wmi},
      {"wmi.execQuery", "smbios: WMI step ExecQuery failed", wmi},
      {"wmi.next", "smbios: WMI gave no SMBiosData byte array", wmi},
      {"wmi.get", "smbios: WMI gave no SMBiosData byte array", wmi},
      {"files.openW", "oem_file: the file exists but does not open for reading", files},
      {"files.existsW", "\"step\":\"vendor_library\",\"from\":\"Velbrix.dll, not found\",\"present\":false", vendor},
      {"file.size", "boot_ini: the file's size could not be read", files},
      {"file.read", "oem_file: reading the file failed after 0 bytes", files},
      {"devices.openA", "disk0_mbr: \\\\\\\\.\\\\PhysicalDrive0 does not open", none},
      {"devices.lookUpPositioning", "disk0_extended_chain: the disk could not be read at its extended partition", none},
      {"device.read", "disk0_mbr: sector 0 could not be read", none},
      {"device.shortRead", "disk0_mbr: sector 0 could not be read", none},
      // A settings-file search that could not look is not taken for one that found nothing.
      {"device.read", "\"step\":\"disk0_entry1_settings_file\",\"from\":\"the raw NTFS reader: znkxd.ini on "
                      "table entry 1\",\"found\":false,\"search\":\"could not look\",\"reason\":\"partition "
                      "table: its partition table sector does not read\"", none},
      {"device.seek", "disk0_extended_chain: the extended boot record at sector 20000 could not be read", none},
      {"device.diskSize", "disk0_size: the geometry request failed; the size is where reading ends", none},
      {"device.driveLayout", "disk0_layout: the layout request failed", none},
      // Without the module's name only the system directory is left, which does not hold it.
      {"system.moduleFileName", "\"step\":\"vendor_library\",\"from\":\"Velbrix.dll, not found\",\"present\":false", vendor},
      {"libraries.load", "vendor_library: it does not load", vendor},
      {"library.symbol", "vendor_library: it does not export DLL_GETBUFFERSIZETYPE1, DLL_GetType1Version", vendor},
  };

  std::set<std::string> covered;
  for (const auto& c : cases) covered.insert(c.step);
  for (const auto& step : clean.faults.called())
    EXPECT_TRUE(covered.count(step)) << "a step the capture takes has no case: " << step;

  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    FakePlatform m;
    FullMachine(m);
    m.faults.fail(c.step);
    auto got = Files(Capture(m));
    const std::string manifest = Text(got["capture.json"]);
    EXPECT_NE(manifest.find(c.said), std::string::npos) << manifest;
    for (const auto& [name, bytes] : good) {
      if (name == "capture.json" || c.differs.count(name)) continue;
      EXPECT_EQ(got[name], bytes) << name << " should still be captured";
    }
    EXPECT_TRUE(m.open.allClosed()) << m.open.describe();
  }

  // Failing once, wherever the step comes first: whatever the capture then holds otherwise,
  // its manifest says otherwise too, so no failure passes unseen.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step + " once");
    FakePlatform m;
    FullMachine(m);
    m.faults.fail(c.step, 1);
    const auto captured = Capture(m);
    auto got = Files(captured);
    bool differs = got.size() != good.size();
    for (const auto& [name, bytes] : good)
      if (name != "capture.json" && got[name] != bytes) differs = true;
    if (differs) { EXPECT_NE(got["capture.json"], good.at("capture.json")); }
    if (captured.disk.ranges() != Capture(clean).disk.ranges()) {
      EXPECT_NE(got["capture.json"], good.at("capture.json")) << "the disk image differs";
    }
    EXPECT_TRUE(m.open.allClosed()) << m.open.describe();
  }
}

TEST(Capture, DiskSizeFromTheEndOfTheDeviceWhenTheGeometryRequestFails) {
  for (const std::uint64_t size : {512ull, 4096ull + 512, 16ull << 20, (16ull << 20) + 1536}) {
    FakePlatform m;
    FullMachine(m);
    m.disk(kDisk0).bytes.resize(size);
    m.faults.fail("device.diskSize");
    const auto c = Capture(m);
    EXPECT_EQ(c.diskSize, size) << size;
  }
}

}  // namespace
}  // namespace dravik
