// The environment the host build reads, read here and nowhere else in the library. Unset and
// empty are the same everywhere: the variable says nothing.
//
//   DRAVIK_MACHINE     the simulated machine's directory (made absolute when the library loads);
//                      without it the machine is empty: no registry, no drives.
//   DRAVIK_TRACE       a file the debugger channel appends its lines to, "-" for standard error;
//                      without it nobody listens, as on Windows without a debugger attached.
//   DRAVIK_MODULE_DIR  the directory the library reports as its own (GetModuleFileNameW gives
//                      DIR/libdravik.so), so a test gives each case its own tool folder; without
//                      it, the directory the loader found the library in.
//   DRAVIK_TIME_SCALE  a non-negative factor for every sleep and wait (may be fractional, 0 waits
//                      not at all); anything else, or nothing, is 1.
//   DRAVIK_WMI_FAIL    WMI steps that fail, by name, separated by commas (blanks around a name
//                      and case do not count): CoInitialize, CreateLocator, ConnectServer,
//                      SetProxyBlanket, ExecQuery.
//   DRAVIK_NOTICES     the host build's own notices on standard error, comma-separated: "wait"
//                      (a long sleep or wait), "registry" (the problems of registry.reg).
//   PATH               the directories searched for a library or program, as on Windows.
#pragma once

#include <optional>
#include <string>

namespace dravik::platform::host::environment {

std::optional<std::string> MachineDirectory();
std::optional<std::string> TraceFile();
std::optional<std::string> ModuleDirectory();
double TimeScale();
// DRAVIK_TIME_SCALE's text when it is set but is no such factor ("0,01"), which TimeScale() takes for 1.
std::optional<std::string> UnusableTimeScale();
std::optional<std::string> FailingWmiSteps();
std::optional<std::string> Notices();
std::string SearchPath();

}  // namespace dravik::platform::host::environment
