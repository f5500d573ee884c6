// How the dravik command reaches the shipped library: libdravik.so (host) or Dravik.dll
// (Windows), loaded from the command's own directory after the options are parsed.
#pragma once

#include <cstdint>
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
};

// Makes the machine directory the library reads at load time (host: DRAVIK_MACHINE); false
// where the build has no simulated machine (Windows), which makes --machine a usage error.
bool SelectMachine(const std::string& directory);
// Whether the process runs with administrator rights (always true on the host build).
bool HasAdministratorRights();
// The system's last error code, taken at once after the call it belongs to, and as text: the
// number and the system's message for it.
std::uint32_t LastErrorCode();
std::string ErrorText(std::uint32_t code);
// Shows the library's trace lines on standard error while the call runs: on Windows by
// listening on the debugger channel, on the host by leaving DRAVIK_TRACE unset.
void StartTraceListener();
void StopTraceListener();
// Narrow text for a command-line argument: the ANSI code page of the build.
std::string ToAnsi(std::u16string_view text);

}  // namespace dravik::cli
