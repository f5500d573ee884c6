// The exports whose work Wine cannot host, in the real Dravik.dll: under Wine "\\.\PhysicalDrive0"
// opens but gives no sector, no drive layout and no file system, and WMI shows no SMBIOS table.
// Each call is checked for the failure value the library gives and for the trace lines it writes
// with the trace switch on; CreatePartition, whose settings-file search could not look, runs no
// stand-in Diskpart.exe and leaves a planted script alone. None of it runs where disk 0 reads
// (see Disk0Reads).
//
// --gtest_filter picks the suite: Unhosted (the trace switch and "Software\KXFlag", shared
// prefix state) or DiskpartScript (c:\Partition.txt and a stand-in in the system directory).
// --stand-ins=DIR names the build's stand-ins folder.
#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dravik/dravik.h"
#include "loaded_dll.h"
#include "test_text.h"
#include "winpath.h"
#include "wmi_values.h"

namespace {

std::wstring g_standIns;  // Windows path of the build's stand-ins/ folder

const wchar_t kTraceKey[] = L"Software\\Vennor\\Lumaset";
const wchar_t kKXFlag[] = L"Software\\KXFlag";

void CreateKey(const wchar_t* path) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

std::wstring SystemDirectory() {
  wchar_t dir[MAX_PATH] = {};
  GetSystemDirectoryW(dir, MAX_PATH);
  return dir;
}

// Whether sector 0 of disk 0 reads. Where it does (a Wine that maps disk 0 to a real disk the
// user may read), these tests do not run: the disk exports would work on that disk.
bool Disk0Reads() {
  HANDLE h = CreateFileW(L"\\\\.\\PhysicalDrive0", GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BYTE sector[512];
  DWORD read = 0;
  const BOOL ok = ReadFile(h, sector, sizeof sector, &read, nullptr);
  CloseHandle(h);
  return ok && read == sizeof sector;
}

const char kRealDisk[] = "disk 0 reads here: the disk exports would work on a real disk";

// The size in MB that Windows (Wine) reports for disk N, asked as the library asks it; 0 when
// the disk does not open or has no geometry.
int DiskMegabytes(int disk) {
  const std::wstring path = L"\\\\.\\PhysicalDrive" + std::to_wstring(disk);
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 0;
  DISK_GEOMETRY_EX geometry{};
  DWORD returned = 0;
  const BOOL ok = DeviceIoControl(h, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, &geometry,
                                  sizeof geometry, &returned, nullptr);
  CloseHandle(h);
  return ok ? static_cast<int>(static_cast<ULONGLONG>(geometry.DiskSize.QuadPart) >> 20) : 0;
}

// The caller's buffer, filled with marks; what the export left there, read up to the first
// terminator (the whole buffer when there is none).
class MarkedBuffer {
 public:
  explicit MarkedBuffer(std::size_t chars, const wchar_t* initial = L"")
      : chars_(chars, L'#') {
    for (std::size_t i = 0; initial[i] != 0 && i < chars; ++i) chars_[i] = initial[i];
    if (*initial != 0 && wcslen(initial) < chars) chars_[wcslen(initial)] = 0;
  }
  wchar_t* data() { return chars_.data(); }
  std::wstring text() const {
    std::wstring out;
    for (wchar_t c : chars_) {
      if (c == 0) break;
      out.push_back(c);
    }
    return out;
  }

 private:
  std::vector<wchar_t> chars_;
};

// One call: how the caller writes it, the call itself (which may report what it left in a
// buffer), the result, the trace lines and, for a buffer, what it must hold afterwards.
struct Case {
  std::string call;
  std::function<int(const LoadedDll&, std::wstring& buffer)> run;
  int result;
  std::vector<std::string> trace;
  std::optional<std::wstring> buffer;
};

template <class Fn>
Fn* Export(const LoadedDll& dll, const char* name) {
  Fn* fn = dll.get<Fn>(name);
  EXPECT_NE(fn, nullptr) << name << " is not exported";
  return fn;
}

// A wide-buffer export: int F(DRAVIK_WCHAR*), given `chars` marked characters.
template <class Fn>
std::function<int(const LoadedDll&, std::wstring&)> WithBuffer(const char* name, std::size_t chars,
                                                               const wchar_t* initial = L"") {
  return [=](const LoadedDll& dll, std::wstring& buffer) {
    const auto fn = Export<Fn>(dll, name);
    if (fn == nullptr) return -100;
    MarkedBuffer marked(chars, initial);
    const int result = fn(reinterpret_cast<DRAVIK_WCHAR*>(marked.data()));
    buffer = marked.text();
    return result;
  };
}

template <class Fn, class... Args>
std::function<int(const LoadedDll&, std::wstring&)> Plain(const char* name, Args... args) {
  return [=](const LoadedDll& dll, std::wstring&) {
    const auto fn = Export<Fn>(dll, name);
    return fn == nullptr ? -100 : fn(args...);
  };
}

// The lines the library writes about the volume controls tell what Wine does with FSCTL_LOCK_VOLUME
// and the like on C:, which no result depends on.
bool IsVolumeControlLine(const std::string& line) {
  return line.rfind("[Dravik] UnMount() ", 0) == 0 &&
         line.find(" volume failed ") != std::string::npos &&
         line.find("Open volume") == std::string::npos;
}

void Check(const LoadedDll& dll, const Case& c, bool dropVolumeControls = false) {
  SCOPED_TRACE(c.call);
  std::wstring buffer;
  DebugChannel channel;
  const int result = c.run(dll, buffer);
  std::vector<std::string> lines = TraceLines(channel.take());
  if (dropVolumeControls) std::erase_if(lines, IsVolumeControlLine);
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(lines, c.trace);
  if (c.buffer) { EXPECT_EQ(Narrow(buffer), Narrow(*c.buffer)); }
}

// The library loaded with the trace switch on; the switch and the override key taken away
// after each test.
class Unhosted : public ::testing::Test {
 protected:
  void SetUp() override {
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kKXFlag);
    CreateKey(kTraceKey);
    dll_ = std::make_unique<LoadedDll>();
    ASSERT_TRUE(dll_->loaded()) << "LoadLibraryW failed: " << GetLastError();
  }
  void TearDown() override {
    dll_.reset();
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kTraceKey);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kKXFlag);
  }
  std::unique_ptr<LoadedDll> dll_;
};

std::vector<std::string> PartitionQueries(int disk) {
  const std::string n = std::to_string(disk);
  return {"[Dravik] GetActivePartition() Start nDisc=" + n,
          "[Dravik] GetActivePartition() End nPartition=0",
          "[Dravik] GetXPE_Partition() Start Disc=" + n,
          "[Dravik] GetXPE_Partition() End nPartition=0"};
}

std::vector<std::string> Join(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}


// Disk 0 opens under Wine but gives neither its sector 0 nor its layout; disk 9 does not open.
TEST_F(Unhosted, DiskExportsGiveTheirFailureAndTraceIt) {
  if (Disk0Reads()) GTEST_SKIP() << kRealDisk;
  ASSERT_EQ(GetDriveTypeW(L"Q:\\"), static_cast<UINT>(DRIVE_NO_ROOT_DIR)) << "Q: must be free";
  const int disk0 = DiskMegabytes(0);
  const std::string create = "[Dravik] CreatePartition() ";
  const std::string show = "[Dravik] ShowKXDPartitionAndDelHiberFile() ";
  std::vector<Case> cases;
  for (unsigned p : {1u, 2u, 3u, 4u}) {
    const std::string n = std::to_string(p);
    cases.push_back({"SetBootPartition(" + n + ")",
                     Plain<decltype(SetBootPartition)>("SetBootPartition", p), 0,
                     {"[Dravik] SetBootPartition() Partition=" + n + " Begin",
                      "[Dravik] SetBootPartition() Read MBR failed"},
                     std::nullopt});
  }
  for (unsigned p : {0u, 5u}) {
    const std::string n = std::to_string(p);
    cases.push_back({"SetBootPartition(" + n + ")",
                     Plain<decltype(SetBootPartition)>("SetBootPartition", p), 0,
                     {"[Dravik] SetBootPartition() Partition=" + n + " Begin",
                      "[Dravik] SetBootPartition() Partition=" + n + " Refused"},
                     std::nullopt});
  }
  for (int disk : {0, 9}) {
    const std::string n = std::to_string(disk);
    cases.push_back(
        {"SetMBR(" + n + ", L\"Model X\", 0, 0)",
         Plain<decltype(SetMBR)>("SetMBR", disk, static_cast<const DRAVIK_WCHAR*>(L"Model X"), 0,
                                 0),
         0,
         Join({{"[Dravik] SetMBR() Disc=" + n + ", ModelName=Model X, First=0, Second=0"},
               PartitionQueries(disk),
               {"[Dravik] SetMBR() ActivePartition=0", "[Dravik] SetMBR() XPePartition=0",
                "[Dravik] SetMBR() End Failed"}}),
         std::nullopt});
  }
  // Only the missing default is looked up.
  cases.push_back(
      {"SetMBR(0, L\"Model X\", 2, 0)",
       Plain<decltype(SetMBR)>("SetMBR", 0, static_cast<const DRAVIK_WCHAR*>(L"Model X"), 2, 0), 0,
       {"[Dravik] SetMBR() Disc=0, ModelName=Model X, First=2, Second=0",
        "[Dravik] GetXPE_Partition() Start Disc=0", "[Dravik] GetXPE_Partition() End nPartition=0",
        "[Dravik] SetMBR() ActivePartition=2", "[Dravik] SetMBR() XPePartition=0",
        "[Dravik] SetMBR() End Failed"},
       std::nullopt});
  // A search that could not look (disk 0's sector 0 gives nothing, disk 9 does not open) is no
  // "not there": no create-only script for either type, whatever the disk's size; nothing runs
  // and DrvLetter keeps what it held.
  static_cast<void>(disk0);
  const struct {
    int disk, type;
    const char* reason;
  } creates[] = {{0, 2, "its partition table sector does not read"},
                 {0, 1, "its partition table sector does not read"},
                 {9, 1, "the disk does not open"}};
  for (const auto& c : creates) {
    const std::string n = std::to_string(c.disk);
    const std::string type = std::to_string(c.type);
    cases.push_back(
        {"CreatePartition(" + n + ", " + type + ", 0, 2048, L\"Q\")",
         [c](const LoadedDll& dll, std::wstring& buffer) {
           const auto fn = Export<decltype(CreatePartition)>(dll, "CreatePartition");
           if (fn == nullptr) return -100;
           MarkedBuffer letter(DRAVIK_LETTER_CHARS, L"Q");
           const int result =
               fn(c.disk, c.type, 0, 2048, reinterpret_cast<DRAVIK_WCHAR*>(letter.data()));
           buffer = letter.text();
           return result;
         },
         0,
         {create + "Disk=" + n + ", Type=" + type + ", Offset=0, Size=2048, DrvLetter=Q",
          create + "Delete Num=0, Data=(null) EmbSize=0",
          create + "Delete Num=0 Could not look: " + c.reason + ", End Failed"},
         L"Q"});
  }
  // Letrim.exe lies beside the library, so the search runs; the letter is emptied at once.
  cases.push_back({"ShowKXDPartitionAndDelHiberFile(L\"Q\")",
                   WithBuffer<decltype(ShowKXDPartitionAndDelHiberFile)>(
                       "ShowKXDPartitionAndDelHiberFile", DRAVIK_LETTER_CHARS, L"Q"),
                   0,
                   {show + "pDriveLetter=Q", show + "Num=0, Data=(null) Size=0",
                    show + "Num=0 Could not look: its partition table sector does not read"},
                   L""});
  cases.push_back({"HideAndDismountKXDPartition(L\"Q\")",
                   Plain<decltype(HideAndDismountKXDPartition)>(
                       "HideAndDismountKXDPartition", static_cast<const DRAVIK_WCHAR*>(L"Q")),
                   0,
                   {"[Dravik] HideAndDismountKXDPartition() pLetter=Q",
                    "[Dravik] UnMount() Disc=0, DrvLetter=Q",
                    "[Dravik] UnMount() Open volume failed Q",
                    "[Dravik] HideAndDismountKXDPartition() nRet=0"},
                   std::nullopt});
  for (const auto& c : cases) Check(*dll_, c);
}

// C: opens, so UnMount goes through and runs its programs; disk 0's layout then gives no
// partition number.
TEST_F(Unhosted, HideAndDismountAfterTheUnMountGivesTheHighestPartitionNumber) {
  if (Disk0Reads()) GTEST_SKIP() << kRealDisk;
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::wstring log = std::wstring(temp) + L"dravik-unhosted-" +
                           std::to_wstring(GetCurrentProcessId()) + L".log";
  DeleteFileW(log.c_str());
  SetEnvironmentVariableW(L"DRAVIK_STANDIN_LOG", log.c_str());
  const Case hide{
      "HideAndDismountKXDPartition(L\"C\")",
      Plain<decltype(HideAndDismountKXDPartition)>("HideAndDismountKXDPartition",
                                                   static_cast<const DRAVIK_WCHAR*>(L"C")),
      0,
      {"[Dravik] HideAndDismountKXDPartition() pLetter=C", "[Dravik] UnMount() Disc=0, DrvLetter=C",
       "[Dravik] UnMount() File=" + Narrow(SystemDirectory()) + "\\Chkdsk.exe, Param=/X /F C:",
       "[Dravik] UnMount() File=" + Narrow(TestProgramDirectory()) + "\\Letrim.exe, Param=-r C:",
       "[Dravik] UnMount() Finish", "[Dravik] GetXPE_Partition() Start Disc=0",
       "[Dravik] GetXPE_Partition() End nPartition=0",
       "[Dravik] HideAndDismountKXDPartition() nRet=0"},
      std::nullopt};
  Check(*dll_, hide, true);
  SetEnvironmentVariableW(L"DRAVIK_STANDIN_LOG", nullptr);
  EXPECT_NE(ReadAll(log).find("Letrim.exe\t-r\tC:\n"), std::string::npos) << ReadAll(log);
  DeleteFileW(log.c_str());
}

// Wine's WMI has MSSmBios_RawSMBiosTables but, without a firmware table to fill it from, no
// instance. Every SMBIOS export then gives its failure value; only the OEM record's lookup
// traces, the others are silent.
TEST_F(Unhosted, SmbiosExportsWithoutATable) {
  const wmi::WmiValues raw = wmi::Query(L"ROOT\\WMI", L"SELECT * FROM MSSmBios_RawSMBiosTables",
                                        L"SMBiosData", VT_ARRAY | VT_UI1);
  ASSERT_TRUE(raw.ran) << "Wine's WMI does not answer the query";
  if (!raw.arrays.empty())
    GTEST_SKIP() << "this Wine's WMI has an SMBIOS table: windows_Smbios checks the answers";
  const std::vector<std::string> record = {"Enter GetBIOSMDIType11()",
                                           "Leave GetKXFlag() on Complete and Return = 0",
                                           "GetBIOSMDIType11 Failed!"};
  const std::vector<std::string> recordOff = {"Enter GetBIOSMDIType11()",
                                              "GetBIOSMDIType11 Failed!"};
  using Text = int(DRAVIK_WCHAR*);
  using Query = int(void);
  const std::vector<Case> cases = {
      {"GetUUID(buffer)", WithBuffer<Text>("GetUUID", DRAVIK_UUID_CHARS), -1, {},
       std::wstring(DRAVIK_UUID_CHARS, L'#')},
      {"GetCountryCode(buffer)", WithBuffer<Text>("GetCountryCode", DRAVIK_COUNTRY_CODE_CHARS), -1,
       {}, std::wstring(DRAVIK_COUNTRY_CODE_CHARS, L'#')},
      {"GetDate(buffer)", WithBuffer<Text>("GetDate", DRAVIK_DATE_CHARS), -1, {},
       std::wstring(DRAVIK_DATE_CHARS, L'#')},
      {"GetRawData(buffer)", WithBuffer<Text>("GetRawData", DRAVIK_RAW_DATA_CHARS), -1, {},
       std::wstring(DRAVIK_RAW_DATA_CHARS, L'#')},
      {"GetInstallLabelPrint()", Plain<Query>("GetInstallLabelPrint"), -1, {}, std::nullopt},
      {"GetNPCVersion()", Plain<Query>("GetNPCVersion"), -1, record, std::nullopt},
      {"GetODDConfig()", Plain<Query>("GetODDConfig"), -1, record, std::nullopt},
      {"GetCPCVersionFromBios()", Plain<Query>("?GetCPCVersionFromBios@@YAHXZ"), -1, {},
       std::nullopt},
      {"GetBurnerType()", Plain<Query>("GetBurnerType"), -1, {}, std::nullopt},
  };
  for (const auto& c : cases) Check(*dll_, c);

  // The override key turns the OEM record off before WMI is asked.
  CreateKey(kKXFlag);
  Check(*dll_, {"GetNPCVersion() with KXFlag", Plain<Query>("GetNPCVersion"), -1, recordOff,
                std::nullopt});
  Check(*dll_, {"GetODDConfig() with KXFlag", Plain<Query>("GetODDConfig"), -1, recordOff,
                std::nullopt});
}

// ---------------------------------------------------------------------------------------------
// CreatePartition's create-only script is for a disk whose every entry was looked at and holds
// no settings file. Wine reports a size for disk 0 but gives none of its sectors, so the search
// could not look: with type 1, offset 0 and a size, and the stand-in Diskpart.exe in the system
// directory, no script is written, nothing runs and a script planted in advance stays unrun.

const wchar_t kScript[] = L"C:\\Partition.txt";

TEST(DiskpartScript, NoCreateOnlyScriptWhereTheSearchCouldNotLook) {
  if (Disk0Reads()) GTEST_SKIP() << kRealDisk;
  const std::wstring diskpart = SystemDirectory() + L"\\Diskpart.exe";
  const bool placed = CopyFileW((g_standIns + L"\\Diskpart.exe").c_str(), diskpart.c_str(), TRUE);
  ASSERT_TRUE(placed) << "the stand-in could not be put at " << Narrow(diskpart) << ": "
                      << GetLastError();
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::wstring log = std::wstring(temp) + L"dravik-diskpart-" +
                           std::to_wstring(GetCurrentProcessId()) + L".log";
  const std::wstring copy = log + L".Diskpart1.txt";
  DeleteFileW(log.c_str());
  DeleteFileW(copy.c_str());
  SetEnvironmentVariableW(L"DRAVIK_STANDIN_LOG", log.c_str());
  // A script planted in advance is never run.
  std::ofstream(kScript, std::ios::binary) << "select disk 0\r\nclean\r\n";

  LoadedDll dll;
  ASSERT_TRUE(dll.loaded());
  const auto create = Export<decltype(CreatePartition)>(dll, "CreatePartition");
  ASSERT_NE(create, nullptr);
  const int megabytes = DiskMegabytes(0);
  MarkedBuffer letter(DRAVIK_LETTER_CHARS, L"Q");
  const int result = create(0, 1, 0, 2048, reinterpret_cast<DRAVIK_WCHAR*>(letter.data()));
  SetEnvironmentVariableW(L"DRAVIK_STANDIN_LOG", nullptr);
  DeleteFileW(diskpart.c_str());

  const std::string left = ReadAll(kScript);
  DeleteFileW(kScript);
  EXPECT_GT(megabytes, 0) << "this Wine gives disk 0 no size: the test shows less";
  EXPECT_EQ(result, 0);
  EXPECT_EQ(letter.text(), L"Q");
  EXPECT_EQ(ReadAll(log), "") << "Diskpart ran";
  EXPECT_EQ(ReadAll(copy), "");
  EXPECT_EQ(left, "select disk 0\r\nclean\r\n") << "the planted script was touched";
  DeleteFileW(log.c_str());
  DeleteFileW(copy.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--stand-ins=", 0) == 0) g_standIns = WindowsPath(arg.substr(12));
  }
  return RUN_ALL_TESTS();
}
