// dravik: calls one export of the shipped library from the command line, and the subcommands
// QA and support use beside it (help, inspect, read-ntfs, capture); `dravik --help` lists them all.
//
// Exit 0 when the call was made (whatever the export answered), 1 when it could not be made
// (the library does not load or lacks the export; read-ntfs: nothing found, output failed), 2
// for a usage error (a --machine that is not a folder, or --machine on the Windows build, which
// has no simulated machine). The library is loaded only after the options are parsed, so what it
// reads while loading (the trace switch) comes from the chosen machine.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "call.h"
#include "capture/capture.h"
#include "commands.h"
#include "exports/export_table.h"
#include "help.h"
#include "loader.h"
#include "report.h"
#include "utf.h"

namespace dravik::cli {
namespace {

constexpr const char* kVersion = "1.00.1709";

int Usage(const std::string& message) {
  std::fprintf(stderr, "dravik: %s\n", message.c_str());
  return 2;
}

// Each platform's own (Unix/main.inc, Windows/main.inc). Before a call that changes the machine:
// 0, or the usage error when the user has not confirmed it.
int ConfirmMachineChange(const ExportInfo& info, const GlobalOptions& options);
// After the call: what the system said when a change failed.
void ReportFailedChange(const ExportInfo& info, int result, std::uint32_t lastError);

void PrintList(bool json) {
  if (json) {
    Items all;
    for (const auto& e : Exports()) all.push_back(ExportNode(e));
    std::printf("%s\n", Json(Node(std::move(all))).c_str());
    return;
  }
  for (const auto& e : Exports()) {
    std::string line = std::string(e.name) + "(";
    bool first = true;
    for (const auto& p : e.params) {
      if (!first) line += ", ";
      first = false;
      line += ParameterText(p);
    }
    line += ")";
    std::printf("%-60s %s\n", line.c_str(), std::string(e.summary).c_str());
  }
}

int UnknownExport(const std::string& name) {
  const std::string_view near = SuggestExport(name);
  if (near.empty()) return Usage("unknown export " + name + " (see dravik --list)");
  return Usage("unknown export " + name + "; did you mean " + std::string(near) + "?");
}

// Decimal or 0x-hexadecimal; signed parameters take -2^31 .. 2^31-1 (or up to 0xFFFFFFFF
// written in hexadecimal), unsigned ones 0 .. 2^32-1.
bool ParseNumber(const std::string& text, bool isUnsigned, std::uint32_t& out) {
  if (text.empty()) return false;
  std::size_t i = 0;
  bool negative = false;
  if (text[0] == '-' || text[0] == '+') {
    negative = text[0] == '-';
    i = 1;
  }
  unsigned base = 10;
  if (text.size() > i + 2 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= text.size()) return false;
  std::uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    unsigned digit;
    if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
    else return false;
    value = value * base + digit;
    if (value > 0xFFFFFFFFull) return false;
  }
  if (negative) {
    if (isUnsigned || value > 0x80000000ull) return false;
    out = static_cast<std::uint32_t>(0ull - value);
    return true;
  }
  if (!isUnsigned && base == 10 && value > 0x7FFFFFFFull) return false;
  out = static_cast<std::uint32_t>(value);
  return true;
}

// The arguments a call takes from the command line: every parameter but the out-buffers.
std::size_t ArgumentCount(const ExportInfo& info) {
  std::size_t count = 0;
  for (const auto& p : info.params)
    if (p.kind != ParamKind::OutWide && p.kind != ParamKind::OutNarrow) ++count;
  return count;
}

int CheckArity(const ExportInfo& info, const std::vector<std::string>& words) {
  const std::size_t expected = ArgumentCount(info);
  if (words.size() == expected) return 0;
  return Usage(std::string(info.name) + " takes " + std::to_string(expected) + " argument(s), " +
               std::to_string(words.size()) + " given (see dravik help " + std::string(info.name) +
               ")");
}

// One parameter's argument from its word (none for an out-buffer); 0, or the usage error.
int MarshalArgument(const ParamInfo& p, const std::string* given, Argument& a) {
  static const std::string kNone;
  const std::string* word = given != nullptr ? given : &kNone;  // an out-buffer takes none
  switch (p.kind) {
    case ParamKind::Int:
    case ParamKind::Unsigned:
      if (!ParseNumber(*word, p.kind == ParamKind::Unsigned, a.number))
        return Usage(std::string(p.name) + " must be a number: " + *word);
      return 0;
    case ParamKind::InWide: {
      const std::u16string text = Utf8ToUtf16(*word);
      a.wide.assign(text.begin(), text.end());
      a.wide.push_back(0);
      return 0;
    }
    case ParamKind::InOutWide: {
      const std::u16string text = Utf8ToUtf16(*word);
      // Cut to fit, "ZZ" would reach the export as "Z": refuse it rather than change it.
      if (text.size() >= p.size)
        return Usage(std::string(p.name) + " holds at most " + std::to_string(p.size - 1) +
                     " character(s): " + *word);
      a.wide.assign(p.size, 0);
      std::copy_n(text.begin(), std::min(text.size(), p.size - 1), a.wide.begin());
      return 0;
    }
    case ParamKind::InNarrow: {
      const std::string text = ToAnsi(Utf8ToUtf16(*word));
      a.narrow.assign(text.begin(), text.end());
      a.narrow.push_back(0);
      return 0;
    }
    case ParamKind::OutWide: a.wide.assign(p.size, 0); return 0;
    case ParamKind::OutNarrow: a.narrow.assign(p.size, 0); return 0;
  }
  return 0;
}

// Every parameter's argument, in order; 0, or the first usage error.
int MarshalArguments(const ExportInfo& info, const std::vector<std::string>& words,
                     std::vector<Argument>& args) {
  args.clear();
  args.resize(info.params.size());
  std::size_t next = 0;
  for (std::size_t i = 0; i < info.params.size(); ++i) {
    const ParamInfo& p = info.params[i];
    const bool takesWord = p.kind != ParamKind::OutWide && p.kind != ParamKind::OutNarrow;
    if (const int rc = MarshalArgument(p, takesWord ? &words[next] : nullptr, args[i])) return rc;
    if (takesWord) ++next;
  }
  return 0;
}

void PrintCallJson(const ExportInfo& info, const std::vector<Argument>& args, int result) {
  Fields out;
  for (std::size_t i = 0; i < info.params.size(); ++i) {
    const ParamInfo& p = info.params[i];
    if (p.kind == ParamKind::InOutWide || p.kind == ParamKind::OutWide) {
      const auto& w = args[i].wide;
      out.emplace_back(std::string(p.name),
                       Utf16ToUtf8(std::u16string(w.begin(), std::find(w.begin(), w.end(), 0))));
    } else if (p.kind == ParamKind::OutNarrow) {
      const auto& n = args[i].narrow;
      out.emplace_back(std::string(p.name),
                       Utf16ToUtf8(FromAnsi(std::string(n.begin(), std::find(n.begin(), n.end(), 0)))));
    }
  }
  const Fields call{{"export", std::string(info.name)}, {"result", result}, {"out", std::move(out)}};
  std::printf("%s\n", Json(Node(call)).c_str());
}

void PrintCallText(const ExportInfo& info, const std::vector<Argument>& args, int result) {
  std::printf("result=%d\n", result);
  for (std::size_t i = 0; i < info.params.size(); ++i) {
    const ParamInfo& p = info.params[i];
    if (p.kind == ParamKind::InOutWide || p.kind == ParamKind::OutWide)
      std::printf("%s=%s\n", std::string(p.name).c_str(), EscapeWide(args[i].wide).c_str());
    else if (p.kind == ParamKind::OutNarrow)
      std::printf("%s=%s\n", std::string(p.name).c_str(), EscapeNarrow(args[i].narrow).c_str());
  }
}

int CallExport(const ExportInfo& info, const std::vector<std::string>& words,
               const GlobalOptions& options) {
  if (words.size() == 1 && (words[0] == "--help" || words[0] == "-h")) {
    std::printf("%s", ExportHelpText(info).c_str());
    return 0;
  }
  if (const int rc = CheckArity(info, words)) return rc;
  if (const int rc = ConfirmMachineChange(info, options)) return rc;
  std::vector<Argument> args;
  if (const int rc = MarshalArguments(info, words, args)) return rc;

  ShowNotices(options.trace);
  if (options.trace) StartTraceListener();
  std::string error;
  auto loader = ExportLoader::Open(error);
  if (!loader) {
    std::fprintf(stderr, "dravik: %s\n", error.c_str());
    return 1;
  }
  void* symbol = FindExportSymbol(*loader, info);
  if (symbol == nullptr) {
    std::fprintf(stderr, "dravik: the library does not export %s\n", std::string(info.name).c_str());
    return 1;
  }
  const CallOutcome outcome = CallSymbol(symbol, info, args, options.trace);
  if (!outcome.called) {
    std::fprintf(stderr, "dravik: no caller for the parameters of %s\n", std::string(info.name).c_str());
    return 1;
  }
  ReportFailedChange(info, outcome.result, outcome.lastError);
  if (options.json) PrintCallJson(info, args, outcome.result);
  else PrintCallText(info, args, outcome.result);
  return 0;
}

int RunHelp(const std::vector<std::string>& args, const GlobalOptions&) {
  if (args.empty()) {
    std::printf("%s", HelpText().c_str());
    return 0;
  }
  if (args.size() > 1) return Usage("help takes one export name");
  const ExportInfo* info = FindExport(args[0]);
  if (info == nullptr) return UnknownExport(args[0]);
  std::printf("%s", ExportHelpText(*info).c_str());
  return 0;
}

int RunCaptureCommand(const std::vector<std::string>& args, const GlobalOptions&) {
  return RunCapture(args, kVersion);
}

// The commands beside the exports; one row each.
struct Command {
  const char* name;
  int (*run)(const std::vector<std::string>& args, const GlobalOptions& options);
};
constexpr Command kCommands[] = {
    {"capture", RunCaptureCommand},
    {"help", RunHelp},
    {"inspect", RunInspect},
    {"read-ntfs", RunReadNtfs},
    {"report", RunReport},
    {"verify", RunVerify},
};

int UseMachine(const std::string& directory, const char* namedBy) {
  const std::string problem = MachineProblem(directory);
  if (!problem.empty()) return Usage(std::string(namedBy) + directory + ": " + problem);
  // Accepting it and running against the real machine would be worse than refusing.
  if (!SelectMachine(directory))
    return Usage("--machine: this build runs on the real machine; it has no simulated one");
  // A capture that stopped before it finished answers for what it holds; say so, every time.
  std::error_code ec;
  if (std::filesystem::symlink_status(std::filesystem::path(directory) / capture::kIncompleteMarker, ec).type() !=
      std::filesystem::file_type::not_found && !ec)
    std::fprintf(stderr, "dravik: %s is an unfinished capture (%s is there): it stopped before it wrote "
                 "everything, so what it did not write answers as missing\n", directory.c_str(),
                 capture::kIncompleteMarker);
  return 0;
}

// What the words before the command say.
struct CommandLine {
  GlobalOptions options;
  bool list = false;
  bool machineGiven = false;
  std::size_t command = 0;  // the command's word, or the end
};

// A flag's word into `line`; false for any other word.
bool SetFlag(const std::string& w, CommandLine& line) {
  if (w == "--yes") line.options.confirmed = true;
  else if (w == "--trace") line.options.trace = true;
  else if (w == "--json") line.options.json = true;
  else if (w == "--list") line.list = true;
  else return false;
  return true;
}

// --version or --help at `i`, which end the command line.
int PrintVersionOrHelp(const std::vector<std::string>& words, std::size_t i) {
  const std::string& w = words[i];
  // A word after them was meant for something: saying nothing of it would hide the slip.
  if (i + 1 < words.size()) return Usage(w + " takes nothing after it, not " + words[i + 1]);
  std::printf("%s", w == "--version" ? (std::string("dravik ") + kVersion + "\n").c_str()
                                     : HelpText().c_str());
  return 0;
}

// The global options up to the command's first word into `line`; an exit code where the command
// line ends there (--help, --version, a wrong option, a machine that cannot be used).
std::optional<int> ReadGlobalOptions(const std::vector<std::string>& words, CommandLine& line) {
  std::size_t& i = line.command;
  for (; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (SetFlag(w, line)) continue;
    if (w == "--machine" || w.rfind("--machine=", 0) == 0) {
      if (w == "--machine" && i + 1 >= words.size()) return Usage("--machine needs a directory");
      const std::string dir = w == "--machine" ? words[++i] : w.substr(10);
      if (const int rc = UseMachine(dir, "--machine ")) return rc;
      line.machineGiven = true;
      continue;
    }
    if (w == "--version" || w == "--help" || w == "-h") return PrintVersionOrHelp(words, i);
    if (!w.empty() && w[0] == '-' && w.size() > 1 && !(w[1] >= '0' && w[1] <= '9'))
      return Usage("unknown option " + w + " (see dravik --help)");
    break;
  }
  return std::nullopt;
}

int Run(std::vector<std::string> words) {
  CommandLine line;
  if (const auto rc = ReadGlobalOptions(words, line)) return *rc;
  const std::size_t i = line.command;
  if (line.list) {
    if (i < words.size()) return Usage("--list takes no command");
    PrintList(line.options.json);
    return 0;
  }
  // Help needs no machine.
  const bool help = i < words.size() && words[i] == "help";
  if (!line.machineGiven && !help) {
    const std::string fromEnvironment = MachineFromEnvironment();
    if (!fromEnvironment.empty())
      if (const int rc = UseMachine(fromEnvironment, "DRAVIK_MACHINE=")) return rc;
  }
  if (i >= words.size()) return Usage("no export named (see dravik --help)");
  // A variable that names something that is not there would otherwise be ignored in silence.
  if (!help)
    if (const std::string problem = EnvironmentProblem(); !problem.empty()) return Usage(problem);
  const std::string name = words[i];
  std::vector<std::string> rest(words.begin() + static_cast<std::ptrdiff_t>(i) + 1, words.end());
  for (const auto& c : kCommands)
    if (name == c.name) return c.run(rest, line.options);
  const ExportInfo* info = FindExport(name);
  if (info == nullptr) return UnknownExport(name);
  return CallExport(*info, rest, line.options);
}

}  // namespace

// What never reached standard output (a full disk under `inspect --json >report.json`) is a
// failure, not an answer.
int Main(std::vector<std::string> words) {
  const int rc = Run(std::move(words));
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "dravik: writing standard output failed%s%s\n", errno != 0 ? ": " : "",
                 errno != 0 ? std::strerror(errno) : "");
    return rc == 0 ? 1 : rc;
  }
  return rc;
}

}  // namespace dravik::cli

// The platform's own parts of the command: the confirmation of a change, the entry point.
#ifdef _WIN32
#include "Windows/main.inc"
#else
#include "Unix/main.inc"
#endif
