// Subcommands of the dravik command that work on the core directly rather than through the
// exported functions.
#pragma once

#include <string>
#include <vector>

namespace dravik::cli {

// dravik read-ntfs DISK INDEX NAME, or read-ntfs --image FILE [DISK] INDEX NAME: the file's
// bytes on standard output; exit 0, 1 when the reader finds nothing, 2 for a usage error.
// `args` are the words after "read-ntfs". Returns the process exit code.
int RunReadNtfs(const std::vector<std::string>& args);

// dravik [--machine DIR] inspect [--json]: what the library sees on this machine, changing
// nothing. Returns the process exit code.
int RunInspect(const std::vector<std::string>& args);

// dravik [--machine DIR] capture OUT: what the library reads on this machine, written into the
// new folder OUT as a machine folder the host build replays; `version` goes into its manifest.
// Returns the process exit code.
int RunCapture(const std::vector<std::string>& args, const char* version);

}  // namespace dravik::cli
