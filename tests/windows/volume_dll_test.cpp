// The volume exports that Wine can host, in the real Dravik.dll: RecursiveDelDir on a real
// tree, and Format and UnMount up to the programs they start. The stand-ins of format.com and
// Chkdsk.exe (argument: their folder) are put in the system directory for the run, Letrim.exe
// lies beside the library, and all of them log to DRAVIK_STANDIN_LOG.
#include <windows.h>

#include <gtest/gtest.h>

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
