// Nothing left open: every export's core call, on a machine where it succeeds and then with each
// step it took failing on a fresh machine (the first time only, and every time), leaves no
// handle, COM initialisation, WMI object or loaded library open behind it; in the sanitize build
// the leak checker also finds no heap block lost by the call.
//
// Adding an export: add one row to Rows() below with the machine its call succeeds on, the core
// function its export calls and that result. The failure runs come by themselves: every fault
// step the fake saw on the success path is injected in turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "disk/disk.h"
#include "dmi/cpc_options.h"
#include "fake_platform.h"
#include "mbr_builder.h"
#include "exports/export_table.h"
#include "ntfs_image_builder.h"
#include "smbios/identity.h"
#include "smbios/oem_record.h"
#include "smbios_builder.h"
#include "sysinfo/country.h"
#include "sysinfo/model.h"
#include "sysinfo/oem_config.h"
#include "volume/volume.h"

#if defined(__SANITIZE_ADDRESS__)
#define DRAVIK_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DRAVIK_LEAK_CHECK 1
#endif
#endif
#ifdef DRAVIK_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace dravik {
namespace {

using testing::FakePlatform;
using platform::Hive;

// Whether a heap block became unreachable since the process started (sanitize build only; the
// checker prints where it was allocated). A lost block stays lost, so only the first call that
// loses one is named.
bool HeapLeaked() {
#ifdef DRAVIK_LEAK_CHECK
  static bool reported = false;
  if (reported) return false;
  reported = __lsan_do_recoverable_leak_check() != 0;
  return reported;
#else
  return false;
#endif
}

struct Row {
  std::string_view exportName;  // as the export table names it
  const char* machine;          // what the machine holds
  std::function<void(FakePlatform&)> setUp;
  std::function<int(Library&)> call;  // the core call the export makes
  int success;                        // its result on that machine
};

// --- machines ----------------------------------------------------------------------------------

constexpr char16_t kDisk0[] = u"\\\\.\\PhysicalDrive0";
constexpr char16_t kOemIni[] = u"c:\\ZN\\Bin\\quarel.ini";

void OemConfig(FakePlatform& m) {
  m.addFile(kOemIni);
  m.setProfile(kOemIni, u"BIOS Strings", u"BrandName", u"Tremonte 5000");
  m.setProfile(kOemIni, u"BIOS Strings", u"SKUOptionConfig", u"QR7");
  m.setProfile(kOemIni, u"BIOS Strings", u"ODDConfigurationFlag", u"8");
}

void Smbios(FakePlatform& m) {
  testing::SmbiosBuilder b;
  b.biosInfo()
      .systemInfo("Tremonte 5", "ABC9123456",
                  {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC,
                   0xDD, 0xEE, 0xFF})
      .enclosure(0x00000100)
      .oemStrings({"CNB1 " + testing::CnbRecord("02", '1', 'x', '3', 'x'), "CDS_E"})  // NPC 1, ODD 3
      .endOfTable();
  testing::InstallSmbios(m, 2, 7, b.table());
}

platform::Variant Text(std::u16string text) {
  platform::Variant v;
  v.vt = platform::win::kVtBstr;
  v.text = std::move(text);
  return v;
}

void ModelWmi(FakePlatform& m) {
  m.wmiClass(u"ROOT\\cimv2", u"Win32_ComputerSystem") = {{{u"Model", Text(u"Tremonte 5")}}};
  m.wmiClass(u"ROOT\\cimv2", u"Win32_BaseBoard") = {{{u"Product", Text(u"KX-200")}}};
}

void ModelOverride(FakePlatform& m) {
  m.setDword(Hive::LocalMachine, u"Software\\KXFlag", u"KXModel", 2);
  m.setString(Hive::LocalMachine, u"Software\\KXFlag", u"KXPlatform", u"KX-300");
}

// Disk 0 with four primary partitions (the first active) and the layout Windows reports.
void Disk0(FakePlatform& m) {
  const std::uint8_t types[4] = {0x07, 0xD7, 0x0B, 0x83};
  std::vector<mbr::TableEntry> entries;
  platform::DriveLayout layout;
  for (std::size_t i = 0; i < 4; ++i) {
    entries.push_back({static_cast<std::uint8_t>(i == 0 ? mbr::kActive : 0), types[i],
                       static_cast<std::uint32_t>(512 * (i + 1)), 256});  // inside the disk
    platform::PartitionInfo p;
    p.partitionType = types[i];
    p.partitionNumber = static_cast<std::uint32_t>(i + 1);
    p.bootIndicator = i == 0;
    p.recognized = true;
    layout.entries.push_back(p);
  }
  m.disk(kDisk0).bytes = testing::MbrDisk(2 << 20, entries);  // 2 MiB
  // Each partition starts with a boot sector's signature, as SetBootPartition needs.
  for (const auto& e : entries)
    bytes::StoreU16(m.disk(kDisk0).bytes, e.firstSector * 512ull + 510, mbr::kBootSignatureValue);
  m.disk(kDisk0).layout = layout;
}

void VolumeX(FakePlatform& m) {
  m.disk(u"\\\\.\\X:");
  m.addFile(u"C:\\Program Files\\Vendor\\Letrim.exe");
}

void Tree(FakePlatform& m) {
  m.addDirectory(u"C:\\T");
  m.addFile(u"C:\\T\\a.txt", {1}, platform::win::kFileAttributeReadOnly);
  m.addDirectory(u"C:\\T\\Sub");
  m.addFile(u"C:\\T\\Sub\\b.txt", {2});
}

void BootIni(FakePlatform& m) {
  const std::string text =
      "[boot loader]\r\ndefault=multi(0)disk(0)rdisk(0)partition(1)\\WINDOWS\r\n"
      "[operating systems]\r\nmulti(0)disk(0)rdisk(0)partition(1)\\WINDOWS=\"XP\"\r\n";
  m.addFile(u"C:\\boot.ini", {text.begin(), text.end()},
            platform::win::kFileAttributeReadOnly | platform::win::kFileAttributeHidden);
}

// Disk 0 of 8 MiB whose first table entry is an NTFS volume holding "znkxd.ini", numbered 2 by
// the layout, with Diskpart and the letter tool in their places.
void XpeDisk(FakePlatform& m) {
  constexpr std::uint32_t kStart = 63;
  testing::NtfsImageBuilder b(4096, kStart, 0);
  const std::vector<std::uint8_t> settings{'X', 'P', 'E'};
  b.AddFile(u"znkxd.ini", settings, true);
  testing::FakeDisk& d = m.disk(kDisk0);
  d.bytes = b.Build();
  d.bytes.resize(8u << 20);
  platform::DriveLayout layout;
  layout.entries.push_back({1u << 20, 1u << 20, 0, 1, 0x07, false, true});
  layout.entries.push_back({kStart * 512ull, 0x10000 * 512ull, kStart, 2, 0x07, false, true});
  d.layout = layout;
  VolumeX(m);  // the letter tool in its place
}

void XpeVolumeX(FakePlatform& m) {
  Disk0(m);
  VolumeX(m);
}

// The OEM strings that the option queries read, on Windows 6.0, and the vendor library beside
// the host program answering "TVOUT PAL".
std::uint32_t VendorOptionsSize() { return 16; }
std::uint8_t VendorOptions(char* buffer, std::uint32_t size) {
  const char text[] = "TVOUT PAL";
  std::memcpy(buffer, text, std::min<std::size_t>(sizeof text, size));
  return 1;
}

void Options(FakePlatform& m) {
  m.osVersion = platform::OsVersion{6, 0, 6002};
  testing::SmbiosBuilder b;
  b.biosInfo().oemStrings({"CDS_E FBYTE=#3Q.", "Vennor"}).endOfTable();
  testing::InstallSmbios(m, 2, 7, b.table());
  const std::u16string path = u"C:\\Program Files\\Vendor\\Velbrix.dll";
  m.addFile(path, {'M', 'Z'});
  m.libraryFiles[path] = {
      {"DLL_GETBUFFERSIZETYPE1_11", reinterpret_cast<void*>(&VendorOptionsSize)},
      {"DLL_GETALLOPTIONS", reinterpret_cast<void*>(&VendorOptions)},
  };
}

template <class Query>
std::function<int(Library&)> WideOut(Query query) {
  return [query](Library& lib) {
    std::u16string out;
    return query(lib, out);
  };
}

// --- the table ---------------------------------------------------------------------------------

const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
      {"ChangeBootIni", "a read-only boot.ini", BootIni,
       [](Library& l) { return disk::ChangeBootIni(l, "C:\\boot.ini", 2); }, 1},
      {"CreatePartition", "the settings file on entry 1", XpeDisk,
       [](Library& l) {
         std::u16string letter = u"X";
         return volume::CreatePartition(l, 0, 2, 0, 2, letter);
       },
       2},
      {"Format", "volume X:", VolumeX, [](Library& l) { return volume::Format(l, u"X", 0); }, 1},
      {"GetActivePartition", "four primaries", Disk0,
       [](Library& l) { return disk::GetActivePartition(l, 0); }, 1},
      {"GetBrandName", "the OEM file", OemConfig, WideOut(sysinfo::GetBrandName), 0},
      {"GetCNBInstallType", "the OEM file", OemConfig, sysinfo::GetCNBInstallType, 1},
      {"GetBurnerType", "OEM strings with feature codes", Options, dmi::GetBurnerType, 1},
      {"GetCPCTVOut", "the vendor library", Options, dmi::GetCPCTVOut, 1},
      {"GetCPCVersion", "OEM strings with keywords", Options, dmi::GetCPCVersion, 0},
      {"GetCPCVersionFromBios", "an SMBIOS table", Smbios, smbios::GetCPCVersionFromBios, 0},
      {"GetCountryAbbrName", "the user's nation", [](FakePlatform&) {},
       [](Library& l) { return sysinfo::GetCountryAbbrName(l) == "USA" ? 1 : 0; }, 1},
      {"GetCountryCode", "an SMBIOS table", Smbios, WideOut(smbios::GetCountryCode), 1},
      {"GetDate", "an SMBIOS table", Smbios, WideOut(smbios::GetDate), 1},
      {"GetDiskSize", "four primaries", Disk0, [](Library& l) { return disk::GetDiskSize(l, 0); }, 2},
      {"GetInstallLabelPrint", "an SMBIOS table", Smbios, smbios::GetInstallLabelPrint, 1},
      {"GetKXModel", "the computer system in WMI", ModelWmi, sysinfo::GetKXModel, 1},
      {"GetKXModel", "the registry override", ModelOverride, sysinfo::GetKXModel, 2},
      {"GetKXPlatform", "the base board in WMI", ModelWmi,
       [](Library& l) {
         std::optional<std::string> text;
         return sysinfo::GetKXPlatform(l, text) == 0 && text == "KX-200" ? 1 : 0;
       },
       1},
      {"GetKXPlatform", "the registry override", ModelOverride,
       [](Library& l) {
         std::optional<std::string> text;
         return sysinfo::GetKXPlatform(l, text);
       },
       1},
      {"GetNPCVersion", "an SMBIOS table", Smbios, smbios::GetNPCVersion, 1},
      {"GetODDConfig", "an SMBIOS table", Smbios, smbios::GetODDConfig, 3},
      {"GetRawData", "an SMBIOS table", Smbios, WideOut(smbios::GetRawData), 1},
      {"GetUUID", "an SMBIOS table", Smbios, WideOut(smbios::GetUUID), 1},
      {"GetXPE_Partition", "four primaries", Disk0,
       [](Library& l) { return disk::GetXPE_Partition(l, 0); }, 4},
      {"HideAndDismountKXDPartition", "volume X: and four primaries", XpeVolumeX,
       [](Library& l) { return volume::HideAndDismountKXDPartition(l, u"X"); }, 4},
      {"IsBrymPlatform", "the OEM file", OemConfig, sysinfo::IsBrymPlatform, 1},
      {"IsCreateDesktopIcon", "the OEM file", OemConfig, sysinfo::IsCreateDesktopIcon, 1},
      {"RecursiveDelDir", "a tree with a read-only file", Tree,
       [](Library& l) { return volume::RecursiveDelDir(l, "C:\\T", 1); }, 1},
      {"SetBootPartition", "four primaries", Disk0,
       [](Library& l) { return disk::SetBootPartition(l, 2); }, 1},
      {"SetMBR", "four primaries and the tools", Disk0,
       [](Library& l) { return disk::SetMBR(l, 0, u"Model X", 0, 0); }, 1},
      {"ShowKXDPartitionAndDelHiberFile", "the settings file on entry 1", XpeDisk,
       [](Library& l) {
         std::u16string letter;
         return volume::ShowKXDPartitionAndDelHiberFile(l, letter);
       },
       1},
      {"UnMount", "volume X:", VolumeX, [](Library& l) { return volume::UnMount(l, 0, u"X"); }, 1},
  };
  return rows;
}

// The trace lines of a fresh call, shown when its result is not the expected one.
std::string DebugTrace(const Row& row) {
  testing::FakeLibrary f;
  row.setUp(f.machine);
  row.call(*f.lib);
  std::string out;
  for (const auto& l : f.machine.traceLines()) out += "\n" + l;
  return out;
}

std::string Name(const Row& r) { return std::string(r.exportName) + " over " + r.machine; }

struct Outcome {
  int result;
  std::string open;  // what is still open, "" for nothing
  std::vector<std::string> steps;
};

Outcome Call(const Row& row, const std::function<void(testing::Faults&)>& inject = {}) {
  testing::FakeLibrary f;
  row.setUp(f.machine);
  if (inject) inject(f.machine.faults);
  const int result = row.call(*f.lib);
  return {result, f.machine.open.describe(), f.machine.faults.called()};
}

TEST(NothingLeftOpen, EveryExportHasARow) {
  std::set<std::string_view> named;
  for (const Row& r : Rows()) named.insert(r.exportName);
  for (const ExportInfo& e : Exports())
    EXPECT_TRUE(named.count(e.name)) << e.name << " has no row in Rows() of " << __FILE__;
}

TEST(NothingLeftOpen, SuccessPaths) {
  ASSERT_FALSE(HeapLeaked()) << "a heap block was lost before the first call";
  for (const Row& row : Rows()) {
    const Outcome o = Call(row);
    EXPECT_EQ(o.result, row.success) << Name(row) << DebugTrace(row);
    EXPECT_EQ(o.open, "") << Name(row);
    EXPECT_FALSE(HeapLeaked()) << Name(row);
  }
}

TEST(NothingLeftOpen, EveryStepFailingOnceAndForever) {
  for (const Row& row : Rows()) {
    const std::vector<std::string> steps = Call(row).steps;
    EXPECT_FALSE(steps.empty()) << Name(row) << " takes no step the fake can fail";
    for (const std::string& step : steps) {
      for (const int times : {1, -1}) {
        const Outcome o = Call(row, [&](testing::Faults& faults) { faults.fail(step, times); });
        EXPECT_EQ(o.open, "") << Name(row) << ", " << step << (times < 0 ? " always" : " once")
                              << " failing";
      }
    }
    EXPECT_FALSE(HeapLeaked()) << Name(row) << " with its steps failing";
  }
}

}  // namespace
}  // namespace dravik
