// The Windows files adapter under Wine, linked from the Windows platform library: the deletion
// walk's held directory and the Diskpart script's security and sharing, as Wine's file system
// and wineserver answer them.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/win32/adapters.h"

namespace {

using namespace dravik::platform;

const std::u16string kWork = u"C:\\dravik-files";

const wchar_t* W(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

class FilesAdapter : public testing::Test {
 protected:
  void SetUp() override { CreateDirectoryW(W(kWork), nullptr); }
  void TearDown() override {
    for (const char16_t* name : {u"\\held\\f.txt", u"\\script.txt", u"\\file.txt"}) DeleteFileW(W(kWork + name));
    for (const char16_t* name : {u"\\held", u"\\moved"}) RemoveDirectoryW(W(kWork + name));
    RemoveDirectoryW(W(kWork));
  }
  win32::Win32Files files;
};

// A directory held by the walk cannot be renamed; a file is no directory; what is listed are the
// UTF-16 names as they are.
TEST_F(FilesAdapter, AHeldDirectoryCannotBeRenamedAndListsItsNamesInUtf16) {
  const std::u16string held = kWork + u"\\held";
  ASSERT_TRUE(CreateDirectoryW(W(held), nullptr));
  const std::u16string name = u"a\uFF3C..\uFF3Cb.txt";
  HANDLE f = CreateFileW(W(held + u"\\" + name), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  CloseHandle(f);
  {
    auto opened = files.openDirectoryW(held);
    ASSERT_EQ(opened.status, DirectoryStatus::Opened);
    EXPECT_FALSE(MoveFileW(W(held), W(kWork + u"\\moved"))) << "renamed while held";
    const auto entries = opened.directory->list();
    ASSERT_TRUE(entries.has_value());
    bool found = false;
    for (const auto& e : *entries) found = found || e.name == name;
    EXPECT_TRUE(found);
    EXPECT_TRUE(opened.directory->deleteFile(name));
  }
  EXPECT_TRUE(MoveFileW(W(held), W(kWork + u"\\moved"))) << "let go";
  f = CreateFileW(W(kWork + u"\\file.txt"), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  CloseHandle(f);
  EXPECT_EQ(files.openDirectoryW(kWork + u"\\file.txt").status, DirectoryStatus::NotDirectory);
  EXPECT_EQ(files.openDirectoryW(kWork + u"\\missing").status, DirectoryStatus::Failed);
}

// The script's file: created for Administrators and SYSTEM only, and while it is held for reading
// with read sharing, nobody opens it for writing or deletes it; a reader that shares reading does.
TEST_F(FilesAdapter, AnAdministratorsOnlyFileHeldForReadingTakesOnlyReaders) {
  const std::u16string path = kWork + u"\\script.txt";
  {
    auto writer = files.openW(path, win::kGenericWrite, 0, win::kCreateNew, win::kFileAttributeNormal,
                              FileSecurity::AdministratorsOnly);
    ASSERT_NE(writer, nullptr);
  }
  // Windows keeps the two entries as given; Wine shows its own user (an administrator) in place
  // of one. Neither grants anything to Everyone, Users or Authenticated Users.
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetNamedSecurityInfoW(W(path), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                  nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_NE(dacl, nullptr);
  EXPECT_LE(dacl->AceCount, 2);
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, &ace));
    PSID sid = &static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
    EXPECT_FALSE(IsWellKnownSid(sid, WinWorldSid) || IsWellKnownSid(sid, WinBuiltinUsersSid) ||
                 IsWellKnownSid(sid, WinAuthenticatedUserSid))
        << i;
  }
  if (descriptor != nullptr) LocalFree(descriptor);
  auto held = files.openW(path, win::kGenericRead, win::kFileShareRead, win::kOpenExisting,
                          win::kFileAttributeNormal, FileSecurity::Default);
  ASSERT_NE(held, nullptr);
  HANDLE writer = CreateFileW(W(path), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  EXPECT_FALSE(DeleteFileW(W(path)));
  HANDLE reader = CreateFileW(W(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              0, nullptr);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE) << "a reader such as Diskpart";
  if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
}

}  // namespace
