// How the dravik command reaches the shipped library: libdravik.so (host) or Dravik.dll
// (Windows), loaded from the command's own directory after the options are parsed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace dravik::cli {

class ExportLoader {
 public:
  virtual ~ExportLoader() = default;
  // Loads the library beside the running program; null with `error` set when it cannot.
  static std::unique_ptr<ExportLoader> Open(std::string& error);
  virtual void* find(const std::string& symbol) = 0;
  // The loaded library's file version ("1.0.0.1709", from its version resource); empty where the
  // library has none (the host build's).
  virtual std::string fileVersion() = 0;
};

// Makes the machine directory the library reads at load time (host: DRAVIK_MACHINE); false
// where the build has no simulated machine (Windows), which makes --machine a usage error.
bool SelectMachine(const std::string& directory);
// Why `directory` cannot be a machine folder ("No such file or directory", "not a folder"); empty
// when it can (and always on Windows, where SelectMachine refuses every folder).
std::string MachineProblem(const std::string& directory);
// The machine folder the environment names (host: DRAVIK_MACHINE); empty when none.
std::string MachineFromEnvironment();
// Why a variable the host build reads cannot be used as it stands (a DRAVIK_WMI_FAIL step that
// does not exist, a DRAVIK_TRACE file that cannot be written), naming it; empty when all can
// (always on Windows, which reads none of them).
std::string EnvironmentProblem();
// Turns on the host build's own notices on standard error: what a wait of a second or more
// waits for, and with `registry` also the problems of the machine's registry.reg. Never the
// library's trace lines; nothing on Windows, where the waits are the system's.
void ShowNotices(bool registry);
// Whether the process runs with administrator rights (always true on the host build).
bool HasAdministratorRights();
// The system's last error code, taken at once after the call it belongs to, and as text: the
// number and the system's message for it.
std::uint32_t LastErrorCode();
std::string ErrorText(std::uint32_t code);
// Shows the library's trace lines on standard error while the call runs: on Windows by
// listening on the debugger channel, on the host by pointing DRAVIK_TRACE at it ("-").
void StartTraceListener();
void StopTraceListener();
// The same, with the lines going into `into` instead (a temporary file the caller reads back).
void StartTraceListener(std::FILE* into);
// Narrow text for a command-line argument: the ANSI code page of the build.
std::string ToAnsi(std::u16string_view text);
// Narrow text the library wrote, in the ANSI code page of the build, as UTF-16.
std::u16string FromAnsi(std::string_view text);

}  // namespace dravik::cli
