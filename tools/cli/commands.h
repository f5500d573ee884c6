// Subcommands of the dravik command that work on the core directly rather than through the
// exported functions. Each is one row of main.cpp's command table.
#pragma once

#include <string>
#include <vector>

#include "report.h"

namespace dravik::cli {

// The options given before the command word.
struct GlobalOptions {
  bool confirmed = false;  // --yes
  bool trace = false;      // --trace
  bool json = false;       // --json
};

// dravik read-ntfs DISK INDEX NAME, or read-ntfs --image FILE [DISK] INDEX NAME: the file's
// bytes on standard output; exit 0, 1 when the reader finds nothing, 2 for a usage error.
// `args` are the words after "read-ntfs". Returns the process exit code.
int RunReadNtfs(const std::vector<std::string>& args, const GlobalOptions& options);

// dravik [--machine DIR] inspect [--json]: what the library sees on this machine, changing
// nothing. Returns the process exit code.
int RunInspect(const std::vector<std::string>& args, const GlobalOptions& options);

// What the library sees on this machine, as inspect reports it: gathered once here for every
// form that shows it (inspect's text, its JSON, the HTML report).
Fields InspectFacts();

// dravik [--machine DIR] report [--out FILE]: those facts and every query export's answer as one
// self-contained HTML page, on standard output or in FILE. Returns the process exit code.
int RunReport(const std::vector<std::string>& args, const GlobalOptions& options);

// dravik [--machine DIR] capture OUT: what the library reads on this machine, written into the
// new folder OUT as a machine folder the host build replays; `version` goes into its manifest.
// Returns the process exit code.
int RunCapture(const std::vector<std::string>& args, const char* version);

#ifndef _WIN32
// Why the host file `path` is no disk to read (a disk image or a block device), in the system's
// words; empty when it may be one. It is looked at without waiting: a FIFO there never blocks.
std::string DiskFileProblem(const std::string& path);
#endif

}  // namespace dravik::cli
