// The ports of the simulated machine, one factory each, so that the shipped library and the
// host tests build the same objects. Each keeps a reference to the machine, which outlives it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/machine.h"
#include "platform/ports.h"

namespace dravik::platform::host {

std::unique_ptr<Registry> MakeRegistry(const Machine& machine);

class RegFile;
// registry.reg as the registry port reads it: parsed once and shared while the file stays as it
// is (its size, time and inode), read anew after a change.
struct RegistryFile {
  std::shared_ptr<const RegFile> file;  // never null; empty when the file cannot be read
  bool present = false;                 // the file was read
  std::string problem;                  // why it was not: the system's reason
};
RegistryFile LoadRegistryFile(const std::string& path);
// Why ReadMachineFile gives nothing for `path`, in the system's words where it has them; empty
// when it reads.
std::string MachineFileProblem(const std::string& path);
class CodePage;
// The machine's ANSI code page (GetACP) where Windows keeps it, registry.reg's
// HKLM\SYSTEM\CurrentControlSet\Control\Nls\CodePage "ACP" (decimal text): 1252 without one,
// and for a number the host build does not convert with. "OEMCP" the same way, 437 without one.
const CodePage& AnsiCodePage(const Machine& machine);
std::uint32_t OemCodePage(const Machine& machine);
std::unique_ptr<Files> MakeFiles(const Machine& machine);
std::unique_ptr<Processes> MakeProcesses(const Machine& machine);
std::unique_ptr<Debugger> MakeDebugger(const Machine& machine);
std::unique_ptr<System> MakeSystem(const Machine& machine, Registry& registry);
std::unique_ptr<Profiles> MakeProfiles(const Machine& machine);
std::unique_ptr<Libraries> MakeLibraries(const Machine& machine);

// The arguments a program receives from a ShellExecuteExW parameter string, split as
// CommandLineToArgvW splits a command line (blanks outside quotes; 2n backslashes before a
// quote give n, 2n + 1 give n and a literal quote).
std::vector<std::u16string> SplitArguments(std::u16string_view line);

// The file of the shared object that holds `address`, as an absolute host path:
// DRAVIK_MODULE_DIR/libdravik.so when DRAVIK_MODULE_DIR is set (so a test can give each case
// its own tool folder); empty when neither tells.
std::string ModuleFilePath(std::uintptr_t address);

// A time-out or sleep after the DRAVIK_TIME_SCALE factor; INFINITE stays INFINITE.
std::uint32_t ScaledMilliseconds(std::uint32_t milliseconds);
// "15 s", "1.5 s": a wait's length for people.
std::string Seconds(std::uint32_t milliseconds);

}  // namespace dravik::platform::host
