// Dravik.dll's SMBIOS, model and platform exports under Wine. Wine fills its WMI classes from the
// machine it runs on, so every expectation comes from the same WMI query made here, in the test
// program, never from constants; the "Software\KXFlag" overrides are written by the test.
#include <windows.h>
#include <oleauto.h>
#include <wbemcli.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dravik/dravik.h"
#include "loaded_dll.h"
#include "wmi_values.h"

namespace {

using wmi::Query;
using wmi::WmiValues;

constexpr wchar_t kKXFlag[] = L"Software\\KXFlag";

std::string Ansi(const std::wstring& text) {
  const std::wstring upToNul = text.substr(0, text.find(L'\0'));
  std::string out(upToNul.size() * 2 + 2, '\0');
  const int n = WideCharToMultiByte(CP_ACP, 0, upToNul.c_str(), -1, out.data(),
                                    static_cast<int>(out.size()), nullptr, nullptr);
  out.resize(n > 0 ? static_cast<std::size_t>(n - 1) : 0);
  return out;
}

void DeleteOverride() { RegDeleteKeyW(HKEY_LOCAL_MACHINE, kKXFlag); }

// Creates the override key, with the values given (nothing: the key alone).
void WriteOverride(const DWORD* model, const wchar_t* platform) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKXFlag, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  if (model != nullptr)
    RegSetValueExW(key, L"KXModel", 0, REG_DWORD, reinterpret_cast<const BYTE*>(model), 4);
  if (platform != nullptr)
    RegSetValueExW(key, L"KXPlatform", 0, REG_SZ, reinterpret_cast<const BYTE*>(platform),
                   static_cast<DWORD>((wcslen(platform) + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
}

struct Platform {
  int result;
  std::string text;
};

Platform AskPlatform(const LoadedDll& dll) {
  char buffer[DRAVIK_PLATFORM_CHARS + 8];
  memset(buffer, 0, sizeof buffer);
  const int result = dll.get<decltype(GetKXPlatform)>("GetKXPlatform")(buffer);
  EXPECT_EQ(buffer[DRAVIK_PLATFORM_CHARS], '\0');  // nothing written past the documented size
  return {result, buffer};
}

// What the library must answer from Wine's own WMI.
int ExpectedModel() {
  const WmiValues models =
      Query(L"ROOT\\cimv2", L"SELECT * FROM Win32_ComputerSystem", L"Model", VT_BSTR);
  int code = 0;
  for (const auto& m : models.texts) {
    const std::string name = Ansi(m).substr(0, DRAVIK_PLATFORM_CHARS - 1);
    if (name.find("Tremonte") != std::string::npos) code = 1;
    else if (name.find("Castavel") != std::string::npos) code = 2;
  }
  return code;
}

Platform ExpectedPlatform() {
  const WmiValues boards =
      Query(L"ROOT\\cimv2", L"SELECT * FROM Win32_BaseBoard", L"Product", VT_BSTR);
  if (boards.texts.empty()) return {0, ""};
  return {0, Ansi(boards.texts.back()).substr(0, DRAVIK_PLATFORM_CHARS - 1)};
}

TEST(WineModel, AnswersFromWinesWmi) {
  DeleteOverride();
  LoadedDll dll;
  ASSERT_TRUE(dll.loaded());
  EXPECT_EQ(dll.get<decltype(GetKXModel)>("GetKXModel")(), ExpectedModel());
  const Platform expected = ExpectedPlatform();
  const Platform got = AskPlatform(dll);
  EXPECT_EQ(got.result, 0);
  EXPECT_EQ(got.text, expected.text);
}

TEST(WineModel, AnswersFromTheOverride) {
  LoadedDll dll;
  ASSERT_TRUE(dll.loaded());
  const DWORD seven = 7;
  WriteOverride(&seven, L"Override board \u00e9");
  EXPECT_EQ(dll.get<decltype(GetKXModel)>("GetKXModel")(), 7);
  const Platform got = AskPlatform(dll);
  EXPECT_EQ(got.result, 1);
  EXPECT_EQ(got.text, Ansi(L"Override board \u00e9"));

  DeleteOverride();
  WriteOverride(nullptr, nullptr);  // the key alone: model 1, platform from WMI
  EXPECT_EQ(dll.get<decltype(GetKXModel)>("GetKXModel")(), 1);
  const Platform fromWmi = AskPlatform(dll);
  EXPECT_EQ(fromWmi.result, 0);
  EXPECT_EQ(fromWmi.text, ExpectedPlatform().text);
  DeleteOverride();
}

// The first structure of `type` after the table's first one: its formatted area and the
// strings of its set; nothing when there is none.
struct Structure {
  std::vector<BYTE> formatted;
  std::vector<std::string> strings;
};

bool FindStructure(const std::vector<BYTE>& t, BYTE type, Structure& out) {
  std::size_t at = 0;
  for (bool first = true; at + 4 <= t.size(); first = false) {
    const std::size_t length = t[at + 1];
    if (length < 4 || at + length > t.size()) return false;
    std::size_t end = at + length;
    std::vector<std::string> strings;
    std::string current;
    for (; end + 1 < t.size() && !(t[end] == 0 && t[end + 1] == 0); ++end) {
      if (t[end] == 0) {
        strings.push_back(current);
        current.clear();
      } else {
        current.push_back(static_cast<char>(t[end]));
      }
    }
    if (end + 1 >= t.size()) return false;
    if (!current.empty()) strings.push_back(current);
    if (!first && t[at] == type) {
      out.formatted.assign(t.begin() + static_cast<std::ptrdiff_t>(at),
                           t.begin() + static_cast<std::ptrdiff_t>(at + length));
      out.strings = strings;
      return true;
    }
    at = end + 2;
  }
  return false;
}

std::wstring Wide(const char* text) { return std::wstring(text, text + strlen(text)); }

// The trace switch a library reads when it loads.
void SetTraceSwitch(bool on) {
  const wchar_t key[] = L"Software\\Vennor\\Lumaset";
  if (!on) {
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, key);
    return;
  }
  HKEY opened = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_WRITE, nullptr, &opened, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(opened);
}

TEST(WineSmbios, AnswersAgreeWithWinesTable) {
  DeleteOverride();
  const WmiValues raw = Query(L"ROOT\\WMI", L"SELECT * FROM MSSmBios_RawSMBiosTables",
                              L"SMBiosData", VT_ARRAY | VT_UI1);
  auto dll = std::make_unique<LoadedDll>();
  ASSERT_TRUE(dll->loaded());
  wchar_t uuid[DRAVIK_UUID_CHARS + 4] = {};
  const int uuidResult = dll->get<decltype(GetUUID)>("GetUUID")(reinterpret_cast<DRAVIK_WCHAR*>(uuid));
  const int odd = dll->get<decltype(GetODDConfig)>("GetODDConfig")();
  Structure system;
  std::printf("Wine's SMBIOS table: %u instance(s), %u of them a byte array, %u bytes\n",
              static_cast<unsigned>(raw.types.size()), static_cast<unsigned>(raw.arrays.size()),
              static_cast<unsigned>(raw.arrays.empty() ? 0 : raw.arrays.back().size()));
  ASSERT_TRUE(raw.ran) << "Wine's WMI does not answer the query";
  if (raw.arrays.empty()) {
    // Wine 8: instances whose "SMBiosData" is VT_NULL (or none at all). The library's query
    // then ends with no byte array, and the OEM record's lookup says so in its lines.
    for (const VARTYPE t : raw.types) EXPECT_EQ(t, VT_NULL);
    EXPECT_EQ(uuidResult, -1);
    EXPECT_EQ(odd, -1);
    dll.reset();
    SetTraceSwitch(true);
    LoadedDll traced;
    ASSERT_TRUE(traced.loaded());
    const std::vector<std::string> record = {"Enter GetBIOSMDIType11()",
                                             "Leave GetKXFlag() on Complete and Return = 0",
                                             "GetBIOSMDIType11 Failed!"};
    struct Call {
      const char* name;
      int (*run)(const LoadedDll&);
      std::vector<std::string> lines;
    };
    const Call calls[] = {
        {"GetNPCVersion", [](const LoadedDll& d) { return d.get<decltype(GetNPCVersion)>("GetNPCVersion")(); }, record},
        {"GetODDConfig", [](const LoadedDll& d) { return d.get<decltype(GetODDConfig)>("GetODDConfig")(); }, record},
        {"GetInstallLabelPrint",
         [](const LoadedDll& d) { return d.get<decltype(GetInstallLabelPrint)>("GetInstallLabelPrint")(); }, {}},
        {"GetUUID",
         [](const LoadedDll& d) {
           wchar_t text[DRAVIK_UUID_CHARS] = {L'#'};
           const int r = d.get<decltype(GetUUID)>("GetUUID")(reinterpret_cast<DRAVIK_WCHAR*>(text));
           return text[0] == L'#' ? r : -100;  // the buffer stays as it was
         },
         {}},
        {"GetCPCVersionFromBios",
         [](const LoadedDll& d) {
           const auto cpc = d.get<int()>("?GetCPCVersionFromBios@@YAHXZ");
           return cpc == nullptr ? -100 : cpc();
         },
         {}},
    };
    for (const Call& c : calls) {
      DebugChannel channel;
      const int result = c.run(traced);
      EXPECT_EQ(result, -1) << c.name;
      EXPECT_EQ(TraceLines(channel.take()), c.lines) << c.name;
    }
    SetTraceSwitch(false);
    return;
  }
  if (!FindStructure(raw.arrays.back(), 1, system)) {
    // Wine's table has nothing to answer from.
    EXPECT_EQ(uuidResult, -1);
    EXPECT_EQ(odd, -1);
    EXPECT_EQ(dll->get<decltype(GetInstallLabelPrint)>("GetInstallLabelPrint")(), -1);
    return;
  }
  const int major = raw.majors.empty() ? 0 : raw.majors.back();
  const int minor = raw.minors.empty() ? 0 : raw.minors.back();
  const bool uuidGate = major > 2 || (major == 2 && minor >= 2);
  BYTE b[16] = {};
  if (uuidGate && system.formatted.size() >= 0x18) memcpy(b, system.formatted.data() + 8, 16);
  char text[40];
  snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x%02x%02x-%02x%02x%02x%02x-%02x%02x%02x%02x",
           b[3], b[2], b[1], b[0], b[7], b[6], b[5], b[4], b[11], b[10], b[9], b[8], b[15], b[14],
           b[13], b[12]);
  EXPECT_EQ(uuidResult, 1);
  EXPECT_EQ(std::wstring(uuid), Wide(text));
  const std::vector<BYTE>& table = raw.arrays.back();
  const std::string marker = "CNB1 ";
  if (std::search(table.begin(), table.end(), marker.begin(), marker.end()) == table.end()) {
    EXPECT_EQ(odd, -1);
  }
}

}  // namespace
