// The boot exports of the real Dravik.dll under Wine: ChangeBootIni on a boot.ini with the
// attributes Windows gives it, and SetMBR starting the stand-ins of the maker's tools that lie
// beside the library (through ShellExecuteExW, as on Windows).
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "dravik/dravik.h"
#include "test_text.h"

namespace {

std::wstring OwnDirectory() {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path(self);
  return path.substr(0, path.find_last_of(L'\\'));
}

// A scratch directory in the prefix's temporary directory, removed with what it holds.
class Scratch {
 public:
  Scratch() {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    dir_ = std::wstring(temp) + L"dravik-disk-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(dir_.c_str(), nullptr);
  }
  ~Scratch() {
    for (const auto& f : files_) {
      SetFileAttributesW(f.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileW(f.c_str());
    }
    RemoveDirectoryW(dir_.c_str());
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  std::wstring file(const std::wstring& name) {
    files_.push_back(dir_ + L"\\" + name);
    return files_.back();
  }

 private:
  std::wstring dir_;
  std::vector<std::wstring> files_;
};

class BootRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadLibraryW((OwnDirectory() + L"\\Dravik.dll").c_str());
    ASSERT_NE(module_, nullptr) << "LoadLibraryW failed: " << GetLastError();
  }
  void TearDown() override {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  template <class Fn>
  Fn* get(const char* name) const {
    return reinterpret_cast<Fn*>(reinterpret_cast<void (*)()>(GetProcAddress(module_, name)));
  }
  HMODULE module_ = nullptr;
};

TEST_F(BootRecords, ChangeBootIniPatchesEveryArcPathAndKeepsTheAttributes) {
  const auto changeBootIni = get<decltype(ChangeBootIni)>("ChangeBootIni");
  ASSERT_NE(changeBootIni, nullptr);
  Scratch scratch;
  const std::wstring path = scratch.file(L"boot.ini");
  const std::string original =
      "[boot loader]\r\n"
      "timeout=30\r\n"
      "default=multi(0)disk(0)rdisk(0)partition(1)\\WINDOWS\r\n"
      "[operating systems]\r\n"
      "multi(0)disk(0)rdisk(0)partition(1)\\WINDOWS=\"Microsoft Windows XP Professional\" "
      "/noexecute=optin /fastdetect\r\n"
      "multi(0)disk(0)rdisk(0)PARTITION(3)\\WINDOWS=\"Recovery\" /safeboot:minimal\r\n";
  std::ofstream(path.c_str(), std::ios::binary) << original;
  SetFileAttributesW(path.c_str(),
                     FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  const DWORD attributes = GetFileAttributesW(path.c_str());
  ASSERT_NE(attributes & FILE_ATTRIBUTE_READONLY, 0u);

  EXPECT_EQ(changeBootIni(Narrow(path).c_str(), 2), 1);
  std::string expected = original;
  for (const char* marker : {"partition(1)\\WINDOWS\r", "partition(1)\\WINDOWS=", "PARTITION(3)"})
    expected[expected.find(marker) + 10] = '2';
  EXPECT_EQ(ReadAll(path), expected);
  EXPECT_EQ(GetFileAttributesW(path.c_str()), attributes);

  // Refused before anything is written, and the attributes still put back.
  EXPECT_EQ(changeBootIni(Narrow(path).c_str(), 10), 0);
  EXPECT_EQ(changeBootIni(Narrow(scratch.file(L"missing.ini")).c_str(), 2), 0);
  EXPECT_EQ(ReadAll(path), expected);
  EXPECT_EQ(GetFileAttributesW(path.c_str()), attributes);
}

TEST_F(BootRecords, SetMBRRunsTheToolsBesideTheLibraryInOrder) {
  const auto setMbr = get<decltype(SetMBR)>("SetMBR");
  const auto setBootPartition = get<decltype(SetBootPartition)>("SetBootPartition");
  ASSERT_NE(setMbr, nullptr);
  ASSERT_NE(setBootPartition, nullptr);
  Scratch scratch;
  const std::wstring log = scratch.file(L"standins.log");
  SetEnvironmentVariableW(L"DRAVIK_STANDIN_LOG", log.c_str());

  // Numbers given: neither is looked up on the disk, which Wine does not have.
  EXPECT_EQ(setMbr(0, L"Model X", 1, 3), 1);
  const std::string dir = Narrow(OwnDirectory());
  EXPECT_EQ(ReadAll(log), "Tagwell.exe\t3\nBootcast.exe\t/INI\t" + dir + "\\BOOTCAST.INI\t/Q\n");
  SetEnvironmentVariableW(L"DRAVIK_STANDIN_LOG", nullptr);

  // A number without a loader image is refused before the disk is opened.
  EXPECT_EQ(setBootPartition(5), 0);
}

}  // namespace
