// The vendor DMI exports of the real Dravik.dll under Wine, with our stand-in "Velbrix.dll"
// beside this program (where a set-up program keeps it). CTest tells Wine to report Windows 6.0
// (Vista) to this program, the one version on which the library is asked. Each test writes the
// stand-in's Velbrix.cfg and counts its loads in Velbrix.loads.
#include <windows.h>
#include <objbase.h>
#include <ole2.h>

#include <gtest/gtest.h>

#include <fstream>
#include <cstdio>
#include <vector>
#include <algorithm>
#include <string>

#include "dravik/dravik.h"

namespace {

std::wstring OwnDirectory() {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::wstring path(self);
  return path.substr(0, path.find_last_of(L'\\'));
}

const std::wstring kDir = OwnDirectory();

std::string Narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out += static_cast<char>(c);
  return out;
}

int Loads(const std::wstring& dir) {
  std::ifstream in(Narrow(dir + L"\\Velbrix.loads"));
  int n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

class VendorDmi : public ::testing::Test {
 protected:
  void SetUp() override {
    DeleteFileW((kDir + L"\\Velbrix.loads").c_str());
    module_ = LoadLibraryW((kDir + L"\\Dravik.dll").c_str());
    ASSERT_NE(module_, nullptr);
  }
  void TearDown() override {
    if (module_ != nullptr) FreeLibrary(module_);
    DeleteFileW((kDir + L"\\Velbrix.cfg").c_str());
  }
  static void Configure(const std::string& config) {
    std::ofstream(Narrow(kDir + L"\\Velbrix.cfg"), std::ios::binary) << config;
  }
  int Call(const char* name) const {
    using Fn = int(__cdecl*)(void);
    const auto fn = reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module_, name)));
    EXPECT_NE(fn, nullptr) << name;
    return fn ? fn() : -100;
  }
  HMODULE module_ = nullptr;
};

TEST_F(VendorDmi, WineReportsWindows60) {
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  ASSERT_TRUE(GetVersionExW(&info));
  EXPECT_EQ(info.dwMajorVersion, 6u);
  EXPECT_EQ(info.dwMinorVersion, 0u);
}

TEST_F(VendorDmi, AnswersFromTheLibraryBesideTheProgram) {
  // The firmware's own OEM strings answer first; this machine's are not expected to carry any of
  // the keywords.
  if (Call("?GetCPCVersionFromBios@@YAHXZ") != -1) GTEST_SKIP() << "the firmware answers itself";
  struct Case {
    const char* config;
    const char* name;
    int expected;
    int loads;
  };
  const Case cases[] = {
      {"type1=x cds_p HDRBDRW\n", "GetCPCVersion", 2, 2},
      {"type1=CDS_D BDRW\n", "GetCPCVersion", 1, 2},
      {"type1=CDS_E\ntype1-size=4\n", "GetCPCVersion", -1, 2},  // not terminated inside
      {"", "GetCPCVersion", -1, 1},
      {"options=tvout pal\n", "GetCPCTVOut", 1, 2},
      {"options=TVOUT PAL NTSC\n", "GetCPCTVOut", 0, 2},
      {"options=TVOUT PAL\noptions-result=0\n", "GetCPCTVOut", -1, 2},
      {"options=TVOUT\n", "GetCPCTVOut", -1, 2},
  };
  for (const auto& c : cases) {
    DeleteFileW((kDir + L"\\Velbrix.loads").c_str());
    Configure(c.config);
    EXPECT_EQ(Call(c.name), c.expected) << c.config;
    EXPECT_EQ(Loads(kDir), c.loads) << c.config;
  }
}

// A library planted in the current directory is never loaded.
TEST_F(VendorDmi, CurrentDirectoryIsNotSearched) {
  if (Call("?GetCPCVersionFromBios@@YAHXZ") != -1) GTEST_SKIP() << "the firmware answers itself";
  wchar_t temp[MAX_PATH] = {};
  ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
  const std::wstring planted = std::wstring(temp) + L"dravik-planted";
  CreateDirectoryW(planted.c_str(), nullptr);
  const std::wstring ours = kDir + L"\\Velbrix.dll";
  const std::wstring aside = kDir + L"\\Velbrix.dll.aside";
  ASSERT_TRUE(CopyFileW(ours.c_str(), (planted + L"\\Velbrix.dll").c_str(), FALSE));
  std::ofstream(Narrow(planted + L"\\Velbrix.cfg"), std::ios::binary) << "type1=CDS_E\n";
  DeleteFileW((planted + L"\\Velbrix.loads").c_str());
  ASSERT_TRUE(MoveFileW(ours.c_str(), aside.c_str()));

  wchar_t previous[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, previous);
  SetCurrentDirectoryW(planted.c_str());
  const int answer = Call("GetCPCVersion");
  SetCurrentDirectoryW(previous);
  MoveFileW(aside.c_str(), ours.c_str());

  EXPECT_EQ(answer, -1);
  EXPECT_EQ(Loads(planted), 0);
  // The same bare name, as the standard search order takes it, would have found it there.
  SetCurrentDirectoryW(planted.c_str());
  MoveFileW(ours.c_str(), aside.c_str());
  HMODULE bare = LoadLibraryW(L"Velbrix.dll");
  MoveFileW(aside.c_str(), ours.c_str());
  SetCurrentDirectoryW(previous);
  EXPECT_NE(bare, nullptr);
  if (bare != nullptr) FreeLibrary(bare);
}

// A file written whole by wide path: folder names outside the ANSI code page stay intact.
void WriteText(const std::wstring& path, const std::string& text) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
  ASSERT_EQ(written, text.size());
}

int LoadsW(const std::wstring& dir) {
  HANDLE file = CreateFileW((dir + L"\\Velbrix.loads").c_str(), GENERIC_READ, FILE_SHARE_READ,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  char buffer[4096];
  DWORD read = 0;
  ReadFile(file, buffer, sizeof buffer, &read, nullptr);
  CloseHandle(file);
  return static_cast<int>(std::string(buffer, read).size() / std::string("load\n").size());
}

// Both DLLs unpacked into one folder, as an installer does into its plug-in or temporary
// folder, while the program and the current directory are elsewhere: the library beside
// Dravik.dll answers, one in the current directory is never loaded, and none is beside the
// program (it is moved aside for the test). The folder also as a user's temporary folder may
// be named: with characters outside the ANSI code page (U+738B, U+0414).
TEST(VendorDmiBesideDravik, LibraryInDravikDllsFolderAnswers) {
  wchar_t temp[MAX_PATH] = {};
  ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
  const struct {
    const char* label;
    const wchar_t* name;
  } folders[] = {{"ASCII", L"dravik-unpacked"}, {"outside the ANSI code page", L"dravik-\u738b\u0414"}};
  for (const auto& folder : folders) {
    SCOPED_TRACE(folder.label);
    const std::wstring name = folder.name;
    const std::wstring unpacked = std::wstring(temp) + name;
    const std::wstring planted = std::wstring(temp) + L"dravik-planted-cwd";
    const std::wstring ours = kDir + L"\\Velbrix.dll";
    const std::wstring aside = kDir + L"\\Velbrix.dll.aside";
    for (const auto& dir : {unpacked, planted}) {
      CreateDirectoryW(dir.c_str(), nullptr);
      ASSERT_TRUE(CopyFileW(ours.c_str(), (dir + L"\\Velbrix.dll").c_str(), FALSE));
      DeleteFileW((dir + L"\\Velbrix.loads").c_str());
    }
    ASSERT_TRUE(
        CopyFileW((kDir + L"\\Dravik.dll").c_str(), (unpacked + L"\\Dravik.dll").c_str(), FALSE));
    WriteText(unpacked + L"\\Velbrix.cfg", "type1=CDS_D\n");
    WriteText(planted + L"\\Velbrix.cfg", "type1=CDS_P\n");
    ASSERT_TRUE(MoveFileW(ours.c_str(), aside.c_str()));
    wchar_t previous[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, previous);
    SetCurrentDirectoryW(planted.c_str());

    int version = -100, fromBios = -100;
    HMODULE dravik = LoadLibraryW((unpacked + L"\\Dravik.dll").c_str());
    if (dravik != nullptr) {
      using Fn = int(__cdecl*)(void);
      const auto call = [&](const char* export_name) {
        const auto fn = reinterpret_cast<Fn>(
            reinterpret_cast<void (*)()>(GetProcAddress(dravik, export_name)));
        return fn ? fn() : -100;
      };
      fromBios = call("?GetCPCVersionFromBios@@YAHXZ");
      version = call("GetCPCVersion");
      FreeLibrary(dravik);
    }
    SetCurrentDirectoryW(previous);
    MoveFileW(aside.c_str(), ours.c_str());

    ASSERT_NE(dravik, nullptr);
    if (fromBios != -1) GTEST_SKIP() << "the firmware answers itself";
    EXPECT_EQ(version, 1);
    EXPECT_EQ(LoadsW(unpacked), 2);
    EXPECT_EQ(LoadsW(planted), 0);
    EXPECT_EQ(Loads(kDir), 0);
  }
}

// The set-up program run from a download folder with a Velbrix.dll planted beside it (this
// program's own folder holds one), Dravik.dll in a plug-in folder of its own: the planted
// library is never loaded, while a copy beside Dravik.dll, or else one in the system
// directory, answers.
TEST(VendorDmiSearchOrder, PlantedBesideTheProgramIsNotLoaded) {
  wchar_t temp[MAX_PATH] = {};
  ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
  wchar_t systemDir[MAX_PATH] = {};
  ASSERT_NE(GetSystemDirectoryW(systemDir, MAX_PATH), 0u);
  const std::wstring plug = std::wstring(temp) + L"dravik-plug";
  const std::wstring system = systemDir;
  const std::wstring ours = kDir + L"\\Velbrix.dll";
  CreateDirectoryW(plug.c_str(), nullptr);
  ASSERT_TRUE(CopyFileW((kDir + L"\\Dravik.dll").c_str(), (plug + L"\\Dravik.dll").c_str(), FALSE));
  DeleteFileW((plug + L"\\Velbrix.dll").c_str());
  WriteText(kDir + L"\\Velbrix.cfg", "options=TVOUT PAL\n");  // the planted one's answer: 1
  for (const auto& dir : {kDir, plug, system}) DeleteFileW((dir + L"\\Velbrix.loads").c_str());

  const auto tvOut = [&] {
    HMODULE dravik = LoadLibraryW((plug + L"\\Dravik.dll").c_str());
    if (dravik == nullptr) return -100;
    using Fn = int(__cdecl*)(void);
    const auto fn = reinterpret_cast<Fn>(
        reinterpret_cast<void (*)()>(GetProcAddress(dravik, "GetCPCTVOut")));
    const int answer = fn ? fn() : -100;
    FreeLibrary(dravik);
    return answer;
  };
  // Nothing beside Dravik.dll nor in the system directory: no answer.
  EXPECT_EQ(tvOut(), -1);
  EXPECT_EQ(Loads(kDir), 0);

  // In the system directory.
  ASSERT_TRUE(CopyFileW(ours.c_str(), (system + L"\\Velbrix.dll").c_str(), FALSE));
  WriteText(system + L"\\Velbrix.cfg", "options=TVOUT PAL NTSC\n");
  EXPECT_EQ(tvOut(), 0);
  EXPECT_EQ(LoadsW(system), 2);

  // Beside Dravik.dll, before the system directory.
  ASSERT_TRUE(CopyFileW(ours.c_str(), (plug + L"\\Velbrix.dll").c_str(), FALSE));
  WriteText(plug + L"\\Velbrix.cfg", "options=TVOUT PAL NTSC\n");
  EXPECT_EQ(tvOut(), 0);
  EXPECT_EQ(LoadsW(plug), 2);
  EXPECT_EQ(LoadsW(system), 2);
  EXPECT_EQ(Loads(kDir), 0);

  for (const auto* file : {L"\\Velbrix.dll", L"\\Velbrix.cfg", L"\\Velbrix.loads"}) {
    DeleteFileW((system + file).c_str());
    DeleteFileW((plug + file).c_str());
  }
  DeleteFileW((plug + L"\\Dravik.dll").c_str());
  DeleteFileW((kDir + L"\\Velbrix.cfg").c_str());
  DeleteFileW((kDir + L"\\Velbrix.loads").c_str());
}

// The SMBIOS, model and option exports on a thread of each kind a set-up program calls from:
// with no COM at all, in a single-threaded apartment of its own, after OleInitialize, and in the
// multithreaded apartment. Every kind gets the answers the plain thread gets, and after every
// call the caller's apartment is what it was before it.
struct Asked {
  std::vector<std::string> answers;      // "export result [text]"
  std::vector<std::string> disturbed;    // exports after which the apartment had changed
};

std::string Apartment() {
  APTTYPE type{};
  APTTYPEQUALIFIER qualifier{};
  const HRESULT hr = CoGetApartmentType(&type, &qualifier);
  if (hr == CO_E_NOTINITIALIZED) return "none";
  if (FAILED(hr)) return "unknown";
  return std::to_string(type) + "/" + std::to_string(qualifier);
}

Asked AskEveryQuery(HMODULE dravik) {
  Asked asked;
  using IntFn = int(__cdecl*)(void);
  using WideFn = int(__cdecl*)(wchar_t*);
  using NarrowFn = int(__cdecl*)(char*);
  const auto proc = [&](const char* name) {
    return reinterpret_cast<void (*)()>(GetProcAddress(dravik, name));
  };
  const auto note = [&](const char* name, int result, const std::string& text,
                        const std::string& before) {
    asked.answers.push_back(std::string(name) + " " + std::to_string(result) + " " + text);
    if (Apartment() != before) asked.disturbed.push_back(name);
  };
  for (const char* name : {"GetNPCVersion", "GetODDConfig", "?GetCPCVersionFromBios@@YAHXZ",
                           "GetBurnerType", "GetInstallLabelPrint", "GetKXModel", "GetCPCVersion",
                           "GetCPCTVOut"}) {
    const auto fn = reinterpret_cast<IntFn>(proc(name));
    const std::string before = Apartment();
    note(name, fn ? fn() : -100, "", before);
  }
  for (const char* name : {"GetUUID", "GetCountryCode", "GetDate", "GetRawData"}) {
    const auto fn = reinterpret_cast<WideFn>(proc(name));
    wchar_t text[64] = {};
    const std::string before = Apartment();
    const int result = fn ? fn(text) : -100;
    note(name, result, Narrow(text), before);
  }
  {
    const auto fn = reinterpret_cast<NarrowFn>(proc("GetKXPlatform"));
    char text[DRAVIK_PLATFORM_CHARS + 8] = {};
    const std::string before = Apartment();
    const int result = fn ? fn(text) : -100;
    note("GetKXPlatform", result, text, before);
  }
  return asked;
}

enum class ThreadKind { Plain, OwnSta, Ole, Mta };

struct ThreadJob {
  ThreadKind kind;
  HMODULE dravik;
  Asked asked;
  std::string apartmentBefore, apartmentAfter;
};

DWORD WINAPI AskOnThread(void* parameter) {
  auto& job = *static_cast<ThreadJob*>(parameter);
  if (job.kind == ThreadKind::OwnSta) CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (job.kind == ThreadKind::Ole) OleInitialize(nullptr);
  if (job.kind == ThreadKind::Mta) CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  job.apartmentBefore = Apartment();
  job.asked = AskEveryQuery(job.dravik);
  job.apartmentAfter = Apartment();
  if (job.kind == ThreadKind::Ole) OleUninitialize();
  if (job.kind == ThreadKind::OwnSta || job.kind == ThreadKind::Mta) CoUninitialize();
  return 0;
}

TEST(VendorDmiApartments, EveryThreadKindGetsTheSameAnswers) {
  WriteText(kDir + L"\\Velbrix.cfg", "type1=CDS_D BDRW\noptions=TVOUT PAL\n");
  HMODULE dravik = LoadLibraryW((kDir + L"\\Dravik.dll").c_str());
  ASSERT_NE(dravik, nullptr);
  const struct {
    const char* label;
    ThreadKind kind;
    const char* apartment;  // CoGetApartmentType's type: "0/" STA, "3/" main STA, "1/" MTA
  } kinds[] = {{"plain thread", ThreadKind::Plain, nullptr},
               {"its own single-threaded apartment", ThreadKind::OwnSta, nullptr},
               {"after OleInitialize", ThreadKind::Ole, nullptr},
               {"the multithreaded apartment", ThreadKind::Mta, "1/"}};
  std::vector<std::string> plain;
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.label);
    ThreadJob job{k.kind, dravik, {}, {}, {}};
    HANDLE thread = CreateThread(nullptr, 0, &AskOnThread, &job, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    if (k.apartment != nullptr) {
      EXPECT_EQ(job.apartmentBefore.substr(0, 2), k.apartment);
    }
    EXPECT_EQ(job.apartmentAfter, job.apartmentBefore);
    if (k.kind == ThreadKind::OwnSta || k.kind == ThreadKind::Ole) {
      EXPECT_TRUE(job.apartmentBefore.rfind("0/", 0) == 0 || job.apartmentBefore.rfind("3/", 0) == 0)
          << job.apartmentBefore;
    }
    EXPECT_EQ(job.asked.disturbed, std::vector<std::string>{});
    if (k.kind == ThreadKind::Plain) {
      plain = job.asked.answers;
      // The options come from the library beside Dravik.dll (unless the firmware answers).
      const auto has = [&](const char* answer) {
        return std::find(plain.begin(), plain.end(), answer) != plain.end();
      };
      if (has("?GetCPCVersionFromBios@@YAHXZ -1 ")) {
        EXPECT_TRUE(has("GetCPCVersion 1 "));
      }
      EXPECT_TRUE(has("GetCPCTVOut 1 "));
    } else {
      EXPECT_EQ(job.asked.answers, plain);
    }
  }
  FreeLibrary(dravik);
  DeleteFileW((kDir + L"\\Velbrix.cfg").c_str());
  DeleteFileW((kDir + L"\\Velbrix.loads").c_str());
}

// The query exports from eight threads at once, each asking every one of them round after
// round: every answer is the one a single thread gets.
struct RoundsJob {
  HMODULE dravik;
  int rounds;
  std::vector<std::string> expected;
  int differing = 0;
  std::vector<std::string> differences;  // "round N: got ... instead of ..."
};

DWORD WINAPI AskRounds(void* parameter) {
  auto& job = *static_cast<RoundsJob*>(parameter);
  for (int i = 0; i < job.rounds; ++i) {
    const std::vector<std::string> answers = AskEveryQuery(job.dravik).answers;
    if (answers == job.expected) continue;
    ++job.differing;
    for (std::size_t k = 0; k < answers.size() || k < job.expected.size(); ++k) {
      const std::string got = k < answers.size() ? answers[k] : "(none)";
      const std::string want = k < job.expected.size() ? job.expected[k] : "(none)";
      if (got != want)
        job.differences.push_back("round " + std::to_string(i) + ": '" + got + "' instead of '" +
                                  want + "'");
    }
  }
  return 0;
}

TEST(VendorDmiThreads, EightThreadsAtOnceGetTheAnswersOfOne) {
  WriteText(kDir + L"\\Velbrix.cfg", "type1=CDS_D BDRW\noptions=TVOUT PAL\n");
  HMODULE dravik = LoadLibraryW((kDir + L"\\Dravik.dll").c_str());
  ASSERT_NE(dravik, nullptr);
  const std::vector<std::string> alone = AskEveryQuery(dravik).answers;
  std::vector<RoundsJob> jobs(8, RoundsJob{dravik, 10, alone, 0, {}});
  std::vector<HANDLE> threads;
  const DWORD start = GetTickCount();
  for (auto& job : jobs) threads.push_back(CreateThread(nullptr, 0, &AskRounds, &job, 0, nullptr));
  for (HANDLE t : threads) {
    ASSERT_NE(t, nullptr);
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
  }
  std::printf("8 threads x 10 rounds x %u exports in %lu ms\n", static_cast<unsigned>(alone.size()),
              static_cast<unsigned long>(GetTickCount() - start));
  for (const auto& job : jobs) EXPECT_EQ(job.differing, 0) << ::testing::PrintToString(job.differences);
  FreeLibrary(dravik);
  DeleteFileW((kDir + L"\\Velbrix.cfg").c_str());
  DeleteFileW((kDir + L"\\Velbrix.loads").c_str());
}

}  // namespace
