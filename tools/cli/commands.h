// Subcommands of the dravik command that work on the core directly rather than through the
// exported functions. Each is one row of main.cpp's command table.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "exports/export_table.h"
#include "loader.h"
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

// The file of a capture that holds the shipped library's recorded answers.
constexpr const char* kAnswersFile = "answers.json";

// answers.json's content: every query export called through the shipped library beside the
// command, with its result, out-texts (and a narrow text's bytes) and trace lines, and the
// library's file version (`fallbackVersion` where the library has none). The trace lines pass
// through the file `scratch`, removed after each call. Nothing, with `problem` set, when the
// library does not load.
Node RecordAnswers(const std::filesystem::path& scratch, const std::string& fallbackVersion, std::string& problem);

// One query export called through the loaded library, as answers.json holds an answer, and
// each difference between a recorded answer and it, as lines for people (verify and report).
Node QueryAnswer(ExportLoader& loader, const ExportInfo& info, const std::filesystem::path& scratch);
std::vector<std::string> AnswerDifferences(const Node& recorded, const Node& here);

// dravik --machine DIR verify: every answer of DIR/answers.json called again on this build over
// DIR, each difference printed; exit 0 when there is none, 1 when there are, 2 when DIR has no
// recorded answers.
int RunVerify(const std::vector<std::string>& args, const GlobalOptions& options);

#ifndef _WIN32
// Why the host file `path` is no disk to read (a disk image or a block device), in the system's
// words; empty when it may be one. It is looked at without waiting: a FIFO there never blocks.
std::string DiskFileProblem(const std::string& path);
#endif

}  // namespace dravik::cli
