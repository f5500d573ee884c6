// The library's own directory and the one way it starts another program.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/library.h"

namespace dravik {

// The directory that holds the library's own file, without a trailing backslash; nothing when
// it cannot be obtained.
[[nodiscard]] std::optional<std::u16string> GetModuleDirectory(Library& lib);

// "<module directory>\<name>" for one of the maker's tools beside the library; nothing when the
// directory is unknown or the path does not fit MAX_PATH (never a path from an empty directory).
[[nodiscard]] std::optional<std::u16string> ToolPath(Library& lib, std::u16string_view name);

// The full path of one of Windows' own programs in the system directory, so that the shell's
// search (which tries the host's current directory first) is never asked; nothing when the
// system directory is unknown or the path does not fit.
[[nodiscard]] std::optional<std::u16string> SystemProgramPath(Library& lib, std::u16string_view name);

// Starts a program hidden through ShellExecuteExW with the library's launch record; null when
// it did not start.
std::unique_ptr<platform::Process> StartHidden(Library& lib, const std::u16string& program,
                                               const std::u16string& arguments);

struct RunResult {
  bool launched = false;                            // ShellExecuteExW's result
  std::uint32_t wait = platform::win::kWaitFailed;  // WaitForSingleObject's result
};

// Starts the program, waits for it up to `timeoutMs`, closes the process handle.
RunResult RunAndWait(Library& lib, const std::u16string& program, const std::u16string& arguments,
                     std::uint32_t timeoutMs);

}  // namespace dravik
