// Dravik.dll as a set-up program meets it: loaded with LoadLibraryW, each export found with
// GetProcAddress by its name and called, under Wine. Run one suite per process (see
// CMakeLists.txt); --corpus=DIR names the ini corpus, whose files other programs wrote, and
// --nations=FILE the table of geo settings and their codes.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "corpus.h"
#include "dravik/dravik.h"
#include "loaded_dll.h"
#include "winpath.h"

std::string g_corpus;   // host path of tests/windows/ini-corpus
std::string g_nations;  // host path of tests/windows/nations.txt
std::string g_nation_forms;  // host path of tests/windows/nation-forms.txt

namespace {

struct Answers {
  int brym = 0;
  int desktopIcon = 0;
  int installType = 0;
  int brandResult = 0;
  std::wstring brand;
};

Answers AskOemExports(const LoadedDll& dll) {
  const auto isBrym = dll.get<decltype(IsBrymPlatform)>("IsBrymPlatform");
  const auto isDesktopIcon = dll.get<decltype(IsCreateDesktopIcon)>("IsCreateDesktopIcon");
  const auto installType = dll.get<decltype(GetCNBInstallType)>("GetCNBInstallType");
  const auto brandName = dll.get<decltype(GetBrandName)>("GetBrandName");
  Answers a;
  if (isBrym == nullptr || isDesktopIcon == nullptr || installType == nullptr ||
      brandName == nullptr) {
    ADD_FAILURE() << "an OEM file export is missing";
    return a;
  }
  a.brym = isBrym();
  a.desktopIcon = isDesktopIcon();
  a.installType = installType();
  // The caller's 260 characters, filled with a mark so an untouched buffer shows.
  std::vector<wchar_t> buffer(DRAVIK_BRAND_NAME_CHARS, L'#');
  a.brandResult = brandName(buffer.data());
  const auto end = std::find(buffer.begin(), buffer.end(), L'\0');
  a.brand = end == buffer.end() ? std::wstring(buffer.data(), 3) : std::wstring(buffer.data());
  return a;
}

const wchar_t kOemDir[] = L"C:\\ZN\\Bin";
const wchar_t kOemFile[] = L"C:\\ZN\\Bin\\quarel.ini";

void RemoveOemFile() { DeleteFileW(kOemFile); }

void MakeOemDir() {
  CreateDirectoryW(L"C:\\ZN", nullptr);
  CreateDirectoryW(kOemDir, nullptr);
}

// ---------------------------------------------------------------------------------------------
// The OEM configuration file, written by other programs.

class OemFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(dll_.module(), nullptr) << "LoadLibraryW failed: " << GetLastError();
    MakeOemDir();
    RemoveOemFile();
  }
  void TearDown() override { RemoveOemFile(); }
  LoadedDll dll_;
};

struct WrittenCase {
  const wchar_t* brand;  // null: key absent
  const wchar_t* sku;
  const wchar_t* odd;
  const wchar_t* burning;
  int brym, desktopIcon, installType;
};

TEST_F(OemFile, AnswersFromFilesWrittenByWritePrivateProfileString) {
  const WrittenCase cases[] = {
      {L"brym 300", nullptr, L"4", L"1", 1, 1, 1},
      {L"Acme Home", L"QR7", L"03", nullptr, 0, 1, -1},
      {L"Brym", L"wx", L"7", nullptr, 1, 1, 0},
      {L"Brym", L"wx5", L"10", nullptr, 0, 0, 2},
      {L"Brym", L"WX5a", L"9", nullptr, 1, 1, 1},
      {L"Tremonte premium 7", L"VG6", L"3", L"0", 1, 0, 3},
      {L"brym and premium", nullptr, L"", L"2", 1, 0, 2},
      {nullptr, nullptr, nullptr, L"0", 0, 1, 0},
  };
  for (const auto& c : cases) {
    RemoveOemFile();
    const wchar_t* section = L"BIOS Strings";
    // Deleting an absent key still creates the file, as an installer's first write would.
    WritePrivateProfileStringW(section, L"BrandName", c.brand, kOemFile);
    WritePrivateProfileStringW(section, L"SKUOptionConfig", c.sku, kOemFile);
    WritePrivateProfileStringW(section, L"ODDConfigurationFlag", c.odd, kOemFile);
    WritePrivateProfileStringW(section, L"BurningFlag", c.burning, kOemFile);
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, kOemFile);
    const std::wstring brand = c.brand == nullptr ? L"" : c.brand;
    SCOPED_TRACE(std::string(brand.begin(), brand.end()));
    const Answers a = AskOemExports(dll_);
    EXPECT_EQ(a.brym, c.brym);
    EXPECT_EQ(a.desktopIcon, c.desktopIcon);
    EXPECT_EQ(a.installType, c.installType);
    EXPECT_EQ(a.brandResult, 0);
    EXPECT_EQ(a.brand, brand);
  }
}

// Wine's profile functions keep the files they read in a cache, keyed by name and last write
// time. CopyFileW keeps the source's write time, and a checkout writes every corpus file in the
// same clock tick: each copy gets a write time of its own, as a file written by a program has.
void GiveOwnWriteTime(const wchar_t* path) {
  static ULONGLONG step = 0;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER t;
  t.LowPart = now.dwLowDateTime;
  t.HighPart = now.dwHighDateTime;
  t.QuadPart += ++step * 10000000ull;  // one second apart
  const FILETIME stamp{t.LowPart, t.HighPart};
  HANDLE file = CreateFileW(path, FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
  EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &stamp));
  CloseHandle(file);
}

// oem-answers.txt holds the answers that the host build must give on the same files.
TEST_F(OemFile, AnswersFromFilesOfOtherEncodingsAndEditors) {
  const std::vector<std::string> rows = Lines(g_corpus + "/oem-answers.txt");
  ASSERT_FALSE(rows.empty()) << g_corpus << "/oem-answers.txt";
  for (const auto& row : rows) {
    const std::vector<std::string> f = Split(row, '|');
    ASSERT_EQ(f.size(), 6u) << row;
    const std::wstring source = WindowsPath(g_corpus + "/" + f[0]);
    SCOPED_TRACE(f[0]);
    ASSERT_TRUE(CopyFileW(source.c_str(), kOemFile, FALSE)) << GetLastError();
    GiveOwnWriteTime(kOemFile);
    const Answers a = AskOemExports(dll_);
    EXPECT_EQ(a.brym, std::stoi(f[1]));
    EXPECT_EQ(a.desktopIcon, std::stoi(f[2]));
    EXPECT_EQ(a.installType, std::stoi(f[3]));
    EXPECT_EQ(a.brandResult, std::stoi(f[4]));
    EXPECT_EQ(a.brand, FromUtf8Hex(f[5]));
    RemoveOemFile();
  }
}

TEST_F(OemFile, MissingFileGivesMinusOneAndLeavesTheBufferAlone) {
  const Answers a = AskOemExports(dll_);
  EXPECT_EQ(a.brym, -1);
  EXPECT_EQ(a.desktopIcon, -1);
  EXPECT_EQ(a.installType, -1);
  EXPECT_EQ(a.brandResult, -1);
  EXPECT_EQ(a.brand, L"###");
}

TEST_F(OemFile, FileWithoutTheSectionReadsAsEmptyValues) {
  WritePrivateProfileStringW(L"Other", L"BrandName", L"Brym", kOemFile);
  WritePrivateProfileStringW(nullptr, nullptr, nullptr, kOemFile);
  const Answers a = AskOemExports(dll_);
  EXPECT_EQ(a.brym, 0);
  EXPECT_EQ(a.desktopIcon, 1);
  EXPECT_EQ(a.installType, -1);
  EXPECT_EQ(a.brandResult, 0);
  EXPECT_EQ(a.brand, L"");
}

// ---------------------------------------------------------------------------------------------
// The user's country: the geo setting that Windows keeps in HKCU\Control Panel\International\Geo
// ("Nation", the nation's geo id as decimal text), which Wine's GetUserGeoID reads on every call.

class Country : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\International\\Geo", 0, nullptr,
                              0, KEY_READ | KEY_WRITE, nullptr, &key_, nullptr),
              ERROR_SUCCESS);
    wchar_t saved[40] = {};
    DWORD size = sizeof saved - sizeof(wchar_t);
    hadNation_ = RegQueryValueExW(key_, L"Nation", nullptr, nullptr,
                                  reinterpret_cast<BYTE*>(saved), &size) == ERROR_SUCCESS;
    saved_ = saved;
    ASSERT_NE(dll_.module(), nullptr) << GetLastError();
  }
  void TearDown() override {
    if (hadNation_)
      setNation(saved_.c_str());
    else
      RegDeleteValueW(key_, L"Nation");
    RegCloseKey(key_);
  }

  void setNation(const wchar_t* nation) {
    const DWORD bytes = static_cast<DWORD>((wcslen(nation) + 1) * sizeof(wchar_t));
    ASSERT_EQ(RegSetValueExW(key_, L"Nation", 0, REG_SZ, reinterpret_cast<const BYTE*>(nation),
                             bytes),
              ERROR_SUCCESS);
  }

  // The export's answer, and that it wrote no more than the code and its terminator.
  std::string ask() {
    const auto abbr = dll_.get<decltype(GetCountryAbbrName)>("GetCountryAbbrName");
    if (abbr == nullptr) {
      ADD_FAILURE() << "GetCountryAbbrName is not exported";
      return {};
    }
    char buffer[DRAVIK_COUNTRY_ABBR_CHARS + 4];
    std::fill(std::begin(buffer), std::end(buffer), '#');
    EXPECT_EQ(abbr(buffer), 1);
    const std::string code(buffer, strnlen(buffer, sizeof buffer));
    for (std::size_t i = DRAVIK_COUNTRY_ABBR_CHARS; i < sizeof buffer; ++i)
      EXPECT_EQ(buffer[i], '#') << "written past the caller's 20 characters";
    return code;
  }

  LoadedDll dll_;
  HKEY key_ = nullptr;
  bool hadNation_ = false;
  std::wstring saved_;
};

TEST_F(Country, FollowsTheUsersNationSetting) {
  const std::vector<std::string> rows = Lines(g_nations);
  ASSERT_FALSE(rows.empty()) << g_nations;
  for (const auto& row : rows) {
    const std::vector<std::string> f = Split(row, '|');
    ASSERT_EQ(f.size(), 2u) << row;
    SCOPED_TRACE("Nation " + f[0]);
    setNation(FromUtf8(f[0]).c_str());
    EXPECT_EQ(ask(), f[1]);
    // Windows' own answer for the same setting agrees.
    const GEOID nation = GetUserGeoID(GEOCLASS_NATION);
    char own[20] = {};
    if (nation != GEOID_NOT_AVAILABLE && GetGeoInfoA(nation, GEO_ISO3, own, 20, 0) > 0) {
      EXPECT_EQ(own, f[1]);
    }
  }
}

// The "Nation" value in every form (tests/windows/nation-forms.txt): texts Windows reads as
// wcstol does, a REG_DWORD, no value and no key.
TEST_F(Country, EveryFormOfTheNationValue) {
  const std::vector<std::string> rows = Lines(g_nation_forms);
  ASSERT_FALSE(rows.empty()) << g_nation_forms;
  for (const auto& row : rows) {
    const std::vector<std::string> f = Split(row, '|');
    ASSERT_EQ(f.size(), 3u) << row;
    SCOPED_TRACE(row);
    const std::u16string value = Unescaped(f[1]);
    if (f[0] == "sz") {
      ASSERT_EQ(RegSetValueExW(key_, L"Nation", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                               static_cast<DWORD>((value.size() + 1) * sizeof(char16_t))),
                ERROR_SUCCESS);
    } else if (f[0] == "dword") {
      const DWORD number = std::stoul(f[1]);
      ASSERT_EQ(RegSetValueExW(key_, L"Nation", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                               sizeof number),
                ERROR_SUCCESS);
    } else if (f[0] == "none") {
      RegDeleteValueW(key_, L"Nation");
    } else {
      ASSERT_EQ(f[0], "nokey");
      RegDeleteValueW(key_, L"Nation");
      ASSERT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, L"Control Panel\\International\\Geo"), ERROR_SUCCESS);
    }
    EXPECT_EQ(ask(), f[2]);
    const GEOID nation = GetUserGeoID(GEOCLASS_NATION);
    char own[20] = "ENU";
    if (nation != GEOID_NOT_AVAILABLE) GetGeoInfoA(nation, GEO_ISO3, own, 20, 0);
    EXPECT_EQ(own, f[2]) << "Windows' own answer";
    if (f[0] == "nokey") {
      RegCloseKey(key_);
      ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\International\\Geo", 0, nullptr,
                                0, KEY_READ | KEY_WRITE, nullptr, &key_, nullptr),
                ERROR_SUCCESS);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The version resource, read back as Windows' own version API reads it.

class VersionResource : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::wstring path = DllPath();
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    ASSERT_GT(size, 0u) << GetLastError();
    data_.assign(size, 0);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, data_.data()));
  }

  bool query(const wchar_t* block, void** value, UINT* length) {
    return VerQueryValueW(data_.data(), block, value, length) != FALSE;
  }

  std::vector<BYTE> data_;
};

TEST_F(VersionResource, FixedInfo) {
  void* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(query(L"\\", &value, &length));
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  const auto* info = static_cast<const VS_FIXEDFILEINFO*>(value);
  EXPECT_EQ(info->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(info->dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(info->dwFileVersionLS, 1709u);
  EXPECT_EQ(info->dwProductVersionMS, 0x00010000u);
  EXPECT_EQ(info->dwProductVersionLS, 1709u);
  EXPECT_EQ(info->dwFileFlagsMask, 0x3Fu);
  EXPECT_EQ(info->dwFileFlags, 0u);
  EXPECT_EQ(info->dwFileOS, 0x40004u);
  EXPECT_EQ(info->dwFileType, 1u);  // VFT_APP, not VFT_DLL (2)
  EXPECT_EQ(info->dwFileSubtype, 0u);
}

TEST_F(VersionResource, StringsAndTranslation) {
  const struct {
    const wchar_t* name;
    const wchar_t* value;
  } strings[] = {
      {L"FileVersion", L"1.00.1709"},   {L"ProductVersion", L"1.00.1709"},
      {L"FileDescription", L"Dravik"},  {L"InternalName", L"Dravik"},
      {L"OriginalFilename", L"Dravik.dll"}, {L"ProductName", L"Dravik"},
      {L"CompanyName", L""},
  };
  for (const auto& s : strings) {
    const std::wstring block = std::wstring(L"\\StringFileInfo\\040904B0\\") + s.name;
    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(query(block.c_str(), &value, &length)) << std::string(block.begin(), block.end());
    const std::wstring text = length == 0 ? L"" : static_cast<const wchar_t*>(value);
    EXPECT_EQ(text, s.value) << std::string(block.begin(), block.end());
  }
  void* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(query(L"\\VarFileInfo\\Translation", &value, &length));
  ASSERT_EQ(length, 4u);
  const auto* words = static_cast<const WORD*>(value);
  EXPECT_EQ(words[0], 0x409);
  EXPECT_EQ(words[1], 1200);
}

// ---------------------------------------------------------------------------------------------
// The trace switch: HKLM\Software\Vennor\Lumaset, read once when the library loads. A disk
// export on a disk that does not exist traces its lines and fails before it touches anything.

const wchar_t kTraceKey[] = L"Software\\Vennor\\Lumaset";

class TraceSwitch : public ::testing::Test {
 protected:
  void SetUp() override { RegDeleteKeyW(HKEY_LOCAL_MACHINE, kTraceKey); }
  void TearDown() override { RegDeleteKeyW(HKEY_LOCAL_MACHINE, kTraceKey); }

  // The key, with "DumpMsg" of the given type and bytes when `type` is not REG_NONE.
  static void WriteKey(DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kTraceKey, 0, nullptr, 0, KEY_WRITE, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    if (type != REG_NONE) {
      EXPECT_EQ(RegSetValueExW(key, L"DumpMsg", 0, type, static_cast<const BYTE*>(data), size),
                ERROR_SUCCESS);
    }
    RegCloseKey(key);
  }

  // What the library sends while SetMBR runs on disk 99; before it, the silent queries.
  static std::vector<std::string> Traced(const LoadedDll& dll, bool* queriesSilent = nullptr) {
    const auto setMbr = dll.get<decltype(SetMBR)>("SetMBR");
    const auto isBrym = dll.get<decltype(IsBrymPlatform)>("IsBrymPlatform");
    const auto country = dll.get<decltype(GetCountryAbbrName)>("GetCountryAbbrName");
    if (setMbr == nullptr || isBrym == nullptr || country == nullptr) {
      ADD_FAILURE() << "SetMBR, IsBrymPlatform or GetCountryAbbrName is not exported";
      return {};
    }
    DebugChannel channel;
    isBrym();
    char abbr[DRAVIK_COUNTRY_ABBR_CHARS] = {};
    country(abbr);
    const bool silent = channel.take().empty();
    if (queriesSilent != nullptr) *queriesSilent = silent;
    DebugChannel disk;
    const int result = setMbr(99, L"Probe", 0, 0);
    std::vector<std::string> pieces = disk.take();
    EXPECT_EQ(result, 0);
    return pieces;
  }
};

TEST_F(TraceSwitch, ChannelCaptureSeesOutputDebugString) {
  DebugChannel channel;
  OutputDebugStringA("probe");
  OutputDebugStringW(L"wide probe");
  ASSERT_EQ(channel.take(), (std::vector<std::string>{"probe", "wide probe"}));
}

TEST_F(TraceSwitch, KeyAndDumpMsgDecideWhenTheLibraryLoads) {
  const DWORD one = 1;
  const DWORD zero = 0;
  const unsigned char zeroBinary[4] = {0, 0, 0, 0};
  const wchar_t zeroText[] = L"0";
  const struct {
    const char* what;
    bool key;
    DWORD type;
    const void* data;
    DWORD size;
    bool tracing;
  } cases[] = {
      {"no key", false, REG_NONE, nullptr, 0, false},
      {"key without DumpMsg", true, REG_NONE, nullptr, 0, true},
      {"DumpMsg 1", true, REG_DWORD, &one, 4, true},
      {"DumpMsg 0", true, REG_DWORD, &zero, 4, false},
      // Only a REG_DWORD 0 says off: other zeros keep tracing on, as the key always did.
      {"DumpMsg binary 0", true, REG_BINARY, zeroBinary, 4, true},
      {"DumpMsg text 0", true, REG_SZ, zeroText, sizeof zeroText, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kTraceKey);
    if (c.key) WriteKey(c.type, c.data, c.size);
    LoadedDll dll;
    ASSERT_NE(dll.module(), nullptr) << GetLastError();
    bool queriesSilent = false;
    const std::vector<std::string> pieces = Traced(dll, &queriesSilent);
    EXPECT_TRUE(queriesSilent) << "the query exports trace nothing, whatever the switch says";
    if (!c.tracing) {
      EXPECT_TRUE(pieces.empty()) << pieces.size() << " pieces, the first: " << pieces[0];
      continue;
    }
    // Each line is its text, then a separate "\n".
    ASSERT_GE(pieces.size(), 4u);
    ASSERT_EQ(pieces.size() % 2, 0u);
    for (std::size_t i = 0; i < pieces.size(); i += 2) {
      EXPECT_EQ(pieces[i + 1], "\n") << "after " << pieces[i];
      EXPECT_EQ(pieces[i].find('\n'), std::string::npos) << pieces[i];
    }
    EXPECT_EQ(pieces.front(), "[Dravik] SetMBR() Disc=99, ModelName=Probe, First=0, Second=0");
    EXPECT_EQ(pieces[pieces.size() - 2], "[Dravik] SetMBR() End Failed");
  }
}

TEST_F(TraceSwitch, KeyMadeAfterLoadChangesNothing) {
  LoadedDll dll;
  ASSERT_NE(dll.module(), nullptr) << GetLastError();
  WriteKey(REG_NONE, nullptr, 0);
  EXPECT_TRUE(Traced(dll).empty());
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--corpus=", 0) == 0) g_corpus = arg.substr(9);
    if (arg.rfind("--nations=", 0) == 0) g_nations = arg.substr(10);
    if (arg.rfind("--nation-forms=", 0) == 0) g_nation_forms = arg.substr(15);
  }
  return RUN_ALL_TESTS();
}
