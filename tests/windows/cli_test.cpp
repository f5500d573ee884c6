// dravik.exe, the Windows build's command, run as a child process beside Dravik.dll: its answers
// on an OEM file are those the host build's command prints on the same file, an export that
// changes the machine runs only with --yes, and --trace shows the library's lines.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corpus.h"
#include "loaded_dll.h"
#include "winpath.h"

extern std::string g_corpus;

namespace {

struct Finished {
  DWORD exitCode = 0xFFFFFFFF;
  std::string out;
  std::string err;
};

// What a pipe held, without the carriage returns of the C runtime's text mode.
std::string Drain(HANDLE pipe) {
  std::string text;
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) text.append(buffer, n);
  std::string out;
  for (char c : text)
    if (c != '\r') out += c;
  return out;
}

Finished RunDravik(const std::wstring& arguments) {
  Finished run;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
  // Large enough for everything the command prints, so it never blocks on a full pipe.
  if (!CreatePipe(&outRead, &outWrite, &inherit, 1 << 16) ||
      !CreatePipe(&errRead, &errWrite, &inherit, 1 << 16)) {
    ADD_FAILURE() << "CreatePipe failed: " << GetLastError();
    return run;
  }
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
  const std::wstring program = TestProgramDirectory() + L"\\dravik.exe";
  std::wstring commandLine = L"\"" + program + L"\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = outWrite;
  startup.hStdError = errWrite;
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                      0, nullptr, nullptr, &startup, &process);
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  if (started) {
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
    GetExitCodeProcess(process.hProcess, &run.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    run.out = Drain(outRead);
    run.err = Drain(errRead);
  } else {
    ADD_FAILURE() << "cannot start dravik.exe: " << GetLastError();
  }
  CloseHandle(outRead);
  CloseHandle(errRead);
  return run;
}

const wchar_t kOemFile[] = L"C:\\ZN\\Bin\\quarel.ini";
const wchar_t kTraceKey[] = L"Software\\Vennor\\Lumaset";

class Cli : public ::testing::Test {
 protected:
  void SetUp() override { RegDeleteKeyW(HKEY_LOCAL_MACHINE, kTraceKey); }
  void TearDown() override {
    DeleteFileW(kOemFile);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kTraceKey);
  }
};

// The rows of oem-answers.txt whose brand is not plain ASCII show the escapes as well.
TEST_F(Cli, PrintsTheOemAnswersAsTheHostCommandDoes) {
  CreateDirectoryW(L"C:\\ZN", nullptr);
  CreateDirectoryW(L"C:\\ZN\\Bin", nullptr);
  for (const auto& row : Lines(g_corpus + "/oem-answers.txt")) {
    const std::vector<std::string> f = Split(row, '|');
    ASSERT_EQ(f.size(), 6u) << row;
    if (f[0] != "utf16le-bom.ini" && f[0] != "ansi.ini") continue;
    SCOPED_TRACE(f[0]);
    ASSERT_TRUE(CopyFileW(WindowsPath(g_corpus + "/" + f[0]).c_str(), kOemFile, FALSE));
    const Finished brand = RunDravik(L"GetBrandName");
    EXPECT_EQ(brand.exitCode, 0u) << brand.err;
    EXPECT_EQ(brand.out, "result=" + f[4] + "\npBrandName=" +
                             dravik::test::Escaped(dravik::test::Utf16(FromHex(f[5]))) + "\n");
    const Finished brym = RunDravik(L"IsBrymPlatform");
    EXPECT_EQ(brym.out, "result=" + f[1] + "\n");
  }
}

TEST_F(Cli, ChangingExportRunsOnlyWithYes) {
  const Finished refused = RunDravik(L"SetMBR 99 Probe 0 0");
  EXPECT_EQ(refused.exitCode, 2u);
  EXPECT_EQ(refused.out, "");
  EXPECT_NE(refused.err.find("--yes"), std::string::npos) << refused.err;
  const Finished run = RunDravik(L"--yes SetMBR 99 Probe 0 0");
  EXPECT_EQ(run.exitCode, 0u) << run.err;
  EXPECT_EQ(run.out, "result=0\n");
}

// --trace listens on the debugger channel (the DBWIN buffer that OutputDebugString fills when
// no debugger is attached), so the lines reach standard error without a separate viewer.
TEST_F(Cli, TraceShowsTheLibrarysLines) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kTraceKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  const Finished run = RunDravik(L"--trace --yes SetMBR 99 Probe 0 0");
  EXPECT_EQ(run.exitCode, 0u) << run.err;
  EXPECT_EQ(run.out, "result=0\n");
  EXPECT_NE(run.err.find("[Dravik] SetMBR() Disc=99, ModelName=Probe, First=0, Second=0\n"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("[Dravik] SetMBR() End Failed\n"), std::string::npos) << run.err;
}

}  // namespace
