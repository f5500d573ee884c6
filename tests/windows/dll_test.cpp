// Dravik.dll as a set-up program meets it: loaded with LoadLibraryW, each export found with
// GetProcAddress by its name and called, under Wine. Run one suite per process (see
// CMakeLists.txt); --corpus=DIR names the ini corpus, whose files other programs wrote.
#include <windows.h>

#include <gtest/gtest.h>

#include <cwctype>
#include <string>
#include <vector>

#include "dravik/dravik.h"
#include "loaded_dll.h"
#include "winpath.h"

namespace {

std::wstring g_corpus;  // Windows path of tests/windows/ini-corpus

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

struct CorpusCase {
  const wchar_t* file;
  int brym, desktopIcon, installType;
  const wchar_t* brand;
};

TEST_F(OemFile, AnswersFromFilesOfOtherEncodingsAndEditors) {
  const CorpusCase cases[] = {
      {L"crlf-padded.ini", 0, 0, 3, L"Brym Premium 5200"},
      {L"utf16le-bom.ini", 1, 0, 1, L"Brym \u00dcn\u00efcode \u2603 Tremonte"},
      {L"utf8-bom.ini", 0, 0, -1, L"Brym \u00dcn\u00efcode \u2603"},
      {L"wine-written.ini", 1, 0, 2, L"Tremonte Brym X1"},
      {L"ansi.ini", 1, 1, -1, L"Caf\u00e9 Brym \u00ae"},
  };
  for (const auto& c : cases) {
    const std::wstring source = g_corpus + L"\\" + c.file;
    SCOPED_TRACE(std::string(source.begin(), source.end()));
    ASSERT_TRUE(CopyFileW(source.c_str(), kOemFile, FALSE)) << GetLastError();
    const Answers a = AskOemExports(dll_);
    EXPECT_EQ(a.brym, c.brym);
    EXPECT_EQ(a.desktopIcon, c.desktopIcon);
    EXPECT_EQ(a.installType, c.installType);
    EXPECT_EQ(a.brandResult, 0);
    EXPECT_EQ(a.brand, c.brand);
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
// The user's country.

TEST(Country, AbbreviationIsThreeUpperCaseLettersOrEnu) {
  LoadedDll dll;
  ASSERT_NE(dll.module(), nullptr);
  const auto abbr = dll.get<decltype(GetCountryAbbrName)>("GetCountryAbbrName");
  ASSERT_NE(abbr, nullptr);
  char buffer[DRAVIK_COUNTRY_ABBR_CHARS];
  std::fill(std::begin(buffer), std::end(buffer), '#');
  EXPECT_EQ(abbr(buffer), 1);
  const std::string code(buffer, strnlen(buffer, sizeof buffer));
  ASSERT_EQ(code.size(), 3u) << code;
  for (char c : code) EXPECT_TRUE(c >= 'A' && c <= 'Z') << code;
  // Windows' own answer for the same setting, when it has one.
  const GEOID nation = GetUserGeoID(GEOCLASS_NATION);
  char expected[20] = {};
  if (nation != GEOID_NOT_AVAILABLE && GetGeoInfoA(nation, GEO_ISO3, expected, 20, 0) > 0)
    EXPECT_EQ(code, expected);
  else
    EXPECT_EQ(code, "ENU");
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
  EXPECT_EQ(info->dwFileType, 1u);  // VFT_APP, as the library has always declared itself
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
// The trace switch: HKLM\Software\Vennor\Lumaset, read once when the library loads.

// What reaches the debugger channel in this process. OutputDebugString raises
// DBG_PRINTEXCEPTION_C (0x40010006) for a debugger to see; a vectored handler sees it first.
class DebugChannel {
 public:
  DebugChannel() : handler_(AddVectoredExceptionHandler(1, &DebugChannel::Handler)) {
    current_ = this;
  }
  DebugChannel(const DebugChannel&) = delete;
  DebugChannel& operator=(const DebugChannel&) = delete;
  ~DebugChannel() {
    RemoveVectoredExceptionHandler(handler_);
    current_ = nullptr;
  }
  const std::vector<std::string>& pieces() const { return pieces_; }

 private:
  static LONG CALLBACK Handler(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD* r = info->ExceptionRecord;
    if (r->ExceptionCode == 0x40010006 && r->NumberParameters >= 2 && current_ != nullptr) {
      const auto* text = reinterpret_cast<const char*>(r->ExceptionInformation[1]);
      if (text != nullptr) current_->pieces_.emplace_back(text);
    }
    return EXCEPTION_CONTINUE_SEARCH;
  }

  static inline DebugChannel* current_ = nullptr;
  PVOID handler_;
  std::vector<std::string> pieces_;
};

const wchar_t kTraceKey[] = L"Software\\Vennor\\Lumaset";

class TraceSwitch : public ::testing::Test {
 protected:
  void TearDown() override { RegDeleteKeyW(HKEY_LOCAL_MACHINE, kTraceKey); }

  static void WriteKey(const DWORD* dumpMsg) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kTraceKey, 0, nullptr, 0, KEY_WRITE, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    if (dumpMsg != nullptr)
      RegSetValueExW(key, L"DumpMsg", 0, REG_DWORD, reinterpret_cast<const BYTE*>(dumpMsg),
                     sizeof *dumpMsg);
    RegCloseKey(key);
  }

  // Loads the library afresh and asks it the silent queries; what it sent is in `channel`.
  static void LoadAndAsk(DebugChannel& channel, int& brym, std::string& country) {
    LoadedDll dll;
    ASSERT_NE(dll.module(), nullptr) << GetLastError();
    brym = dll.get<decltype(IsBrymPlatform)>("IsBrymPlatform")();
    char buffer[DRAVIK_COUNTRY_ABBR_CHARS] = {};
    dll.get<decltype(GetCountryAbbrName)>("GetCountryAbbrName")(buffer);
    country = buffer;
    (void)channel;
  }
};

TEST_F(TraceSwitch, ChannelCaptureSeesOutputDebugString) {
  DebugChannel channel;
  OutputDebugStringA("probe");
  OutputDebugStringW(L"wide probe");
  ASSERT_EQ(channel.pieces(), (std::vector<std::string>{"probe", "wide probe"}));
}

TEST_F(TraceSwitch, LibraryLoadsAndAnswersWithAndWithoutTheKey) {
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, kTraceKey);
  int brymOff = 0;
  std::string countryOff;
  {
    DebugChannel channel;
    LoadAndAsk(channel, brymOff, countryOff);
    EXPECT_TRUE(channel.pieces().empty());
  }
  const DWORD one = 1;
  const DWORD zero = 0;
  for (const DWORD* dumpMsg : {static_cast<const DWORD*>(nullptr), &one, &zero}) {
    WriteKey(dumpMsg);
    DebugChannel channel;
    int brym = 0;
    std::string country;
    LoadAndAsk(channel, brym, country);
    EXPECT_EQ(brym, brymOff);
    EXPECT_EQ(country, countryOff);
    // The query exports trace nothing, whatever the switch says.
    EXPECT_TRUE(channel.pieces().empty());
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kTraceKey);
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--corpus=", 0) == 0) g_corpus = WindowsPath(arg.substr(9));
  }
  return RUN_ALL_TESTS();
}
