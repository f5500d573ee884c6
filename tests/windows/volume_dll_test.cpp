// The volume exports that Wine can host, in the real Dravik.dll: RecursiveDelDir on a real
// tree, and Format and UnMount up to the programs they start. The stand-ins of format.com and
// Chkdsk.exe (argument: their folder) are put in the system directory for the run, Letrim.exe
// lies beside the library, and all of them log to DRAVIK_STANDIN_LOG.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dravik/dravik.h"
#include "winpath.h"

namespace {

std::wstring g_standIns;  // Windows path of the build's stand-ins/ folder
const wchar_t kWork[] = L"C:\\dravik-volume";
const wchar_t kLog[] = L"C:\\dravik-volume\\standins.log";

std::wstring SystemDirectory() {
  wchar_t dir[MAX_PATH] = {};
  GetSystemDirectoryW(dir, MAX_PATH);
  return dir;
}

std::vector<std::string> LogLines() {
  std::ifstream in(kLog, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class Volume : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Only where Windows (Wine) has no program of that name; taken away again afterwards.
    for (const wchar_t* name : {L"format.com", L"Chkdsk.exe"}) {
      const std::wstring target = SystemDirectory() + L"\\" + name;
      if (CopyFileW((g_standIns + L"\\" + name).c_str(), target.c_str(), TRUE)) placed().push_back(target);
    }
  }
  static void TearDownTestSuite() {
    for (const auto& p : placed()) DeleteFileW(p.c_str());
  }
  static std::vector<std::wstring>& placed() {
    static std::vector<std::wstring> files;
    return files;
  }

  void SetUp() override {
    CreateDirectoryW(kWork, nullptr);
    DeleteFileW(kLog);
    SetEnvironmentVariableW(L"DRAVIK_STANDIN_LOG", kLog);
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self);
    module_ = LoadLibraryW((path.substr(0, path.find_last_of(L'\\') + 1) + L"Dravik.dll").c_str());
    ASSERT_NE(module_, nullptr);
  }
  void TearDown() override {
    if (module_ != nullptr) FreeLibrary(module_);
    DeleteFileW(kLog);
    RemoveDirectoryW(kWork);
  }

  template <class Fn>
  Fn* get(const char* name) {
    Fn* fn = reinterpret_cast<Fn*>(reinterpret_cast<void (*)()>(GetProcAddress(module_, name)));
    EXPECT_NE(fn, nullptr) << name;
    return fn;
  }

  HMODULE module_ = nullptr;
};

TEST_F(Volume, RecursiveDelDirRemovesATreeWithReadOnlyFilesAndDirectories) {
  for (const char* path : {"C:\\dravik-volume\\T", "C:\\dravik-volume\\T\\"}) {
    CreateDirectoryA("C:\\dravik-volume\\T", nullptr);
    CreateDirectoryA("C:\\dravik-volume\\T\\Sub", nullptr);
    for (const char* file : {"C:\\dravik-volume\\T\\a.txt", "C:\\dravik-volume\\T\\Sub\\b.txt"}) {
      std::ofstream(file) << "x";
      SetFileAttributesA(file, FILE_ATTRIBUTE_READONLY);
    }
    SetFileAttributesA("C:\\dravik-volume\\T\\Sub", FILE_ATTRIBUTE_READONLY);
    const auto del = get<decltype(RecursiveDelDir)>("RecursiveDelDir");
    ASSERT_NE(del, nullptr);
    EXPECT_EQ(del(path, 1), 1) << path;
    EXPECT_EQ(GetFileAttributesA("C:\\dravik-volume\\T"), INVALID_FILE_ATTRIBUTES) << path;
    EXPECT_EQ(del(path, 1), 0) << "gone: " << path;
  }
}

void Write(const std::wstring& path, const char* text) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << std::string(path.begin(), path.end());
  DWORD written = 0;
  WriteFile(file, text, static_cast<DWORD>(strlen(text)), &written, nullptr);
  CloseHandle(file);
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Names that code page 1252's best fit turns into "\" (U+FF3C, U+2215, U+FE68) on a file, a
// folder and a file in that folder: each goes as the name it is, inside the tree.
TEST_F(Volume, RecursiveDelDirDeletesBestFitNamesOnlyInsideItsTree) {
  const std::wstring root = std::wstring(kWork) + L"\\bf";
  const std::wstring tree = root + L"\\T";
  const std::wstring folder = tree + L"\\b\x2215..\x2215..\x2215keep2";
  for (const std::wstring& dir : {root, tree, root + L"\\keep", root + L"\\keep2", folder})
    ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  Write(root + L"\\keep\\important.txt", "keep");
  Write(root + L"\\keep2\\x.txt", "keep");
  Write(root + L"\\keep3.txt", "keep");
  Write(tree + L"\\a\xFF3C..\xFF3C..\xFF3Ckeep\xFF3Cimportant.txt", "t");
  Write(folder + L"\\c\xFE68..\xFE68..\xFE68..\xFE68keep3.txt", "t");
  const auto del = get<decltype(RecursiveDelDir)>("RecursiveDelDir");
  ASSERT_NE(del, nullptr);
  EXPECT_EQ(del("C:\\dravik-volume\\bf\\T", 1), 1);
  EXPECT_FALSE(Exists(tree));
  for (const wchar_t* kept : {L"\\keep\\important.txt", L"\\keep2\\x.txt", L"\\keep3.txt"})
    EXPECT_TRUE(Exists(root + kept)) << std::string(kept, kept + wcslen(kept));
  for (const wchar_t* file : {L"\\keep\\important.txt", L"\\keep2\\x.txt", L"\\keep3.txt"})
    DeleteFileW((root + file).c_str());
  for (const wchar_t* dir : {L"\\keep", L"\\keep2", L""}) RemoveDirectoryW((root + dir).c_str());
}

// The drive S: of the prefix, mapped by the test's command to an empty folder: its root is the
// drive's folder, cleared and never removed, as in the host build's rows
// (VolumeHost.RecursiveDelDirOnADrivesRootClearsTheDrive).
TEST_F(Volume, RecursiveDelDirOnADrivesRoot) {
  if (GetDriveTypeW(L"S:\\") == DRIVE_NO_ROOT_DIR) GTEST_SKIP() << "no drive S: mapped for the test";
  struct Case {
    const char* path;
    int delTop;
    int result;
  };
  const auto del = get<decltype(RecursiveDelDir)>("RecursiveDelDir");
  ASSERT_NE(del, nullptr);
  for (const Case& c : {Case{"S:\\", 0, 1}, Case{"S:\\", 1, 0}, Case{"s:\\", 0, 1}, Case{"S:\\sub\\..", 0, 1},
                        Case{"S:\\sub\\..\\", 1, 0}, Case{"S:\\sub", 1, 1}, Case{"S:\\sub\\", 0, 1}}) {
    CreateDirectoryW(L"S:\\sub", nullptr);
    SetFileAttributesW(L"S:\\a.txt", FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(L"S:\\a.txt");
    Write(L"S:\\a.txt", "a");
    SetFileAttributesW(L"S:\\a.txt", FILE_ATTRIBUTE_READONLY);
    DeleteFileW(L"S:\\sub\\b.txt");
    Write(L"S:\\sub\\b.txt", "b");
    EXPECT_EQ(del(c.path, c.delTop), c.result) << c.path << " " << c.delTop;
    EXPECT_NE(GetDriveTypeW(L"S:\\"), static_cast<UINT>(DRIVE_NO_ROOT_DIR)) << c.path;
    const bool onlySub = std::string(c.path).find("sub") != std::string::npos &&
                         std::string(c.path).find("..") == std::string::npos;
    EXPECT_EQ(Exists(L"S:\\a.txt"), onlySub) << c.path;
    EXPECT_FALSE(Exists(L"S:\\sub\\b.txt")) << c.path;
    EXPECT_EQ(Exists(L"S:\\sub"), onlySub && c.delTop == 0) << c.path;
  }
  SetFileAttributesW(L"S:\\a.txt", FILE_ATTRIBUTE_NORMAL);
  DeleteFileW(L"S:\\a.txt");
  RemoveDirectoryW(L"S:\\sub");
}

// Wine shows a Unix symbolic link as what it points at, not as a reparse point, so no Wine run
// can show that links are never followed: the host build and the fake show it. Where this Wine
// does report a link made by CreateSymbolicLinkW as a reparse point, only the link goes.
TEST_F(Volume, RecursiveDelDirRemovesWhatWineReportsAsALinkAsALink) {
  const std::wstring tree = std::wstring(kWork) + L"\\L";
  const std::wstring outside = std::wstring(kWork) + L"\\Outside";
  ASSERT_TRUE(CreateDirectoryW(tree.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(outside.c_str(), nullptr));
  Write(outside + L"\\precious.doc", "keep");
  const std::wstring link = tree + L"\\link";
  const bool made = CreateSymbolicLinkW(link.c_str(), outside.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY) != FALSE;
  const DWORD attributes = GetFileAttributesW(link.c_str());
  const bool reported = made && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
  if (reported) {
    const auto del = get<decltype(RecursiveDelDir)>("RecursiveDelDir");
    ASSERT_NE(del, nullptr);
    EXPECT_EQ(del("C:\\dravik-volume\\L", 1), 1);
    EXPECT_TRUE(Exists(outside + L"\\precious.doc"));
  }
  RemoveDirectoryW(link.c_str());
  RemoveDirectoryW(tree.c_str());
  DeleteFileW((outside + L"\\precious.doc").c_str());
  RemoveDirectoryW(outside.c_str());
  if (!reported) GTEST_SKIP() << "this Wine reports no reparse point for a link";
}

TEST_F(Volume, FormatAndUnMountStartTheirProgramsByFullPath) {
  ASSERT_FALSE(placed().empty()) << "the stand-ins could not be put in the system directory";
  const auto format = get<decltype(Format)>("Format");
  const auto unmount = get<decltype(UnMount)>("UnMount");
  ASSERT_TRUE(format != nullptr && unmount != nullptr);
  EXPECT_EQ(format(L"X", 0), 1);
  EXPECT_EQ(format(L"1", 0), 0);
  EXPECT_EQ(unmount(0, L"XY"), 0);
  // C: opens; whether Wine locks it does not change the result.
  EXPECT_EQ(unmount(0, L"C"), 1);
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"format.com\tX:\t/FS:NTFS\t/y\t/q",
                                                  "Chkdsk.exe\t/X\t/F\tC:", "Letrim.exe\t-r\tC:"}));
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--stand-ins=", 0) == 0) g_standIns = WindowsPath(arg.substr(12));
  }
  return RUN_ALL_TESTS();
}
