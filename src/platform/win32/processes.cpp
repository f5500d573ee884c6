// Programs started hidden through the shell, waited for, their handle closed.
#include <windows.h>
#include <shellapi.h>

#include "platform/win32/adapters.h"
#include "platform/win32/handle.h"
#include "platform/win32/wide.h"

namespace dravik::platform::win32 {

static_assert(sizeof(SHELLEXECUTEINFOW) == win::kShellExecuteInfoSize32,
              "the launch record has its 32-bit layout");

namespace {

class Win32Process final : public Process {
 public:
  explicit Win32Process(HANDLE process) : process_(process) {}

  // A null handle (the shell started nothing it could hand back) fails the wait at once.
  std::uint32_t wait(std::uint32_t timeoutMs) override {
    return WaitForSingleObject(process_.get(), timeoutMs);
  }

 private:
  OwnedHandle process_;
};

}  // namespace

std::unique_ptr<Process> Win32Processes::shellExecute(const LaunchRecord& record) {
  SHELLEXECUTEINFOW info;
  ZeroMemory(&info, sizeof info);
  info.cbSize = record.cbSize;
  info.fMask = record.fMask;
  info.lpFile = Wide(record.file);
  info.lpParameters = Wide(record.parameters);
  info.nShow = record.nShow;
  if (!ShellExecuteExW(&info)) return nullptr;
  return std::make_unique<Win32Process>(info.hProcess);
}

}  // namespace dravik::platform::win32
