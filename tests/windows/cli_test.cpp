// dravik.exe, the Windows build's command, run as a child process beside Dravik.dll: its answers
// on an OEM file are those the host build's command prints on the same file, an export that
// changes the machine runs only with --yes, and --trace shows the library's lines.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corpus.h"
#include "loaded_dll.h"
#include "test_text.h"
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

Finished RunDravik(const std::wstring& arguments,
                   const std::wstring& program = TestProgramDirectory() + L"\\dravik.exe") {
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
                             dravik::testing::Escaped(dravik::testing::Utf16(FromHex(f[5]))) + "\n");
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

// The system's text for `code` as FormatMessageW gives it, without its line end.
std::string SystemText(DWORD code) {
  wchar_t text[512] = {};
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           code, 0, text, 512, nullptr);
  while (n > 0 && (text[n - 1] == L'\r' || text[n - 1] == L'\n' || text[n - 1] == L' ')) --n;
  std::string out;
  for (DWORD i = 0; i < n; ++i) out += static_cast<char>(text[i]);
  return out;
}

// Exit 2 for every usage error, --machine among them (there is no simulated machine to use);
// exit 1 when the call cannot be made; a Windows error shown with its number and text.
TEST_F(Cli, ExitCodesAndWindowsErrors) {
  struct Case {
    std::wstring arguments;
    DWORD exitCode;
    std::string out;
    std::string errStart;
  };
  const std::string noMachine =
      "dravik: --machine: this build runs on the real machine; it has no simulated one\n";
  const std::vector<Case> cases = {
      {L"--machine C:\\machine GetBrandName", 2, "", noMachine},
      {L"--machine=C:\\machine inspect", 2, "", noMachine},
      {L"--machine", 2, "", "dravik: --machine needs a directory\n"},
      {L"--yes --machine C:\\machine SetBootPartition 1", 2, "", noMachine},
      {L"NoSuchExport", 2, "", "dravik: unknown export NoSuchExport"},
      {L"GetBrandName extra", 2, "", "dravik: GetBrandName takes 0 argument(s), 1 given"},
      {L"--yes ChangeBootIni C:\\dravik-no-such\\boot.ini 2", 0, "result=0\n",
       "dravik: last error 3 (" + SystemText(3) + ")\n"},
      {L"--yes ChangeBootIni C:\\dravik-no-such.ini 2", 0, "result=0\n",
       "dravik: last error 2 (" + SystemText(2) + ")\n"},
  };
  for (const auto& c : cases) {
    const Finished run = RunDravik(c.arguments);
    const std::string label(c.arguments.begin(), c.arguments.end());
    EXPECT_EQ(run.exitCode, c.exitCode) << label << "\n" << run.err;
    EXPECT_EQ(run.out, c.out) << label;
    EXPECT_EQ(run.err.substr(0, c.errStart.size()), c.errStart) << label;
  }
  EXPECT_FALSE(SystemText(2).empty());

  // Without Dravik.dll beside it the command cannot call anything.
  wchar_t temp[MAX_PATH] = {};
  ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
  const std::wstring alone = std::wstring(temp) + L"dravik-alone";
  CreateDirectoryW(alone.c_str(), nullptr);
  ASSERT_TRUE(CopyFileW((TestProgramDirectory() + L"\\dravik.exe").c_str(),
                        (alone + L"\\dravik.exe").c_str(), FALSE));
  const Finished lost = RunDravik(L"GetBrandName", alone + L"\\dravik.exe");
  DeleteFileW((alone + L"\\dravik.exe").c_str());
  RemoveDirectoryW(alone.c_str());
  EXPECT_EQ(lost.exitCode, 1u) << lost.err;
  EXPECT_EQ(lost.out, "");
  // The path it tried: beside itself, not wherever the loader would search.
  EXPECT_EQ(lost.err, "dravik: cannot load " + Narrow(alone) + "\\Dravik.dll: error 126 (" +
                          SystemText(126) + ")\n");
}

// inspect on Wine's own disk 0 and WMI: where sector 0 or the SMBIOS table is not there, the
// report says why (the step that failed), and only then.
TEST_F(Cli, InspectSaysWhySectorZeroOrTheTableIsMissing) {
  const Finished run = RunDravik(L"inspect --json");
  ASSERT_EQ(run.exitCode, 0u) << run.err;
  struct Case {
    std::string missing, present;  // the report's words for each
  };
  const std::vector<Case> cases = {
      {"\"disk0\":{\"readable\":false,\"readable_reason\":\"", "\"disk0\":{\"readable\":true,\"readable_reason\":null,"},
      {"\"smbios\":{\"available\":false,\"reason\":\"", "\"smbios\":{\"available\":true,\"reason\":null,"},
  };
  for (const auto& c : cases) {
    const bool missing = run.out.find(c.missing) != std::string::npos;
    const bool present = run.out.find(c.present) != std::string::npos;
    EXPECT_NE(missing, present) << c.missing << "\n" << run.out.substr(0, 2000);
  }
}

}  // namespace
