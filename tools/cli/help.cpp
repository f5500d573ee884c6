#include "help.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

namespace dravik::cli {

namespace {

// Only the host build has a simulated machine to choose, and the variables of its simulation.
#ifdef _WIN32
#define DRAVIK_MACHINE_OPTION ""
constexpr bool kHost = false;
#else
#define DRAVIK_MACHINE_OPTION "[--machine DIR] "
constexpr bool kHost = true;
#endif

constexpr std::array kForms{
    HelpEntry{"dravik [OPTION...] EXPORT [ARG...]",
              "call one export; prints result=N, then name=value per out-parameter"},
    HelpEntry{"dravik help [EXPORT]", "this text, or an export's parameters, buffers and results"},
    HelpEntry{"dravik " DRAVIK_MACHINE_OPTION "inspect [--json] [--color[=WHEN]]",
              "what the library sees on the machine, changing nothing; on a terminal disk 0 drawn "
              "first as a bar of blocks (--color=always also piped, COLUMNS wide; --no-color or "
              "--color=never not at all; auto, the default: on a terminal, without colours where "
              "NO_COLOR is set)"},
    HelpEntry{"dravik " DRAVIK_MACHINE_OPTION "report [--out FILE]",
              "the same as one HTML page (disk 0 drawn to scale, every query export's answer), "
              "on standard output or in FILE"},
    HelpEntry{"dravik read-ntfs DISK INDEX NAME",
              "a root-directory file of partition INDEX (0 to 3), read by the raw NTFS reader"},
    HelpEntry{"dravik read-ntfs --image FILE [DISK] INDEX NAME", "the same from a disk image file"},
    HelpEntry{"dravik " DRAVIK_MACHINE_OPTION "capture OUT",
              "what the library reads on this machine, as a new machine folder OUT, with the "
              "library's own answers (answers.json)"},
    HelpEntry{"dravik --machine DIR verify",
              "every answer recorded in DIR/answers.json asked again of this build over DIR; "
              "prints each difference"},
    HelpEntry{"dravik --list [--json]", "the exports, their parameters and buffer sizes"},
};

// --machine first: the Windows build leaves it out.
constexpr std::array kOptions{
    HelpEntry{"--machine DIR", "the simulated machine folder of the host build (as DRAVIK_MACHINE); "
                               "it must exist and be a folder; the Windows build refuses it"},
    HelpEntry{"--trace", "the library's trace lines, and problems in the machine's registry.reg, "
                         "on standard error"},
    HelpEntry{"--json", "an export call's result, --list or inspect as JSON"},
    HelpEntry{"--yes", "on Windows, run an export that changes disks, volumes or files"},
    HelpEntry{"--list", "list the exports"},
    HelpEntry{"--version", "the command's version"},
    HelpEntry{"-h, --help", "this text"},
};

constexpr std::array kVariables{
    HelpEntry{"DRAVIK_MACHINE", "the machine folder (--machine sets it)"},
    HelpEntry{"DRAVIK_TRACE", "a file the library's trace lines are appended to; unset, none are "
                              "written (--trace shows them on standard error)"},
    HelpEntry{"DRAVIK_TIME_SCALE", "a factor for every sleep and wait of the host build (0.01 makes "
                                   "a 15-second pause 150 ms)"},
    HelpEntry{"DRAVIK_MODULE_DIR", "the folder the maker's tools and the vendor library are looked "
                                   "for in, instead of the library's own"},
    HelpEntry{"DRAVIK_WMI_FAIL", "WMI steps that fail, comma-separated: CoInitialize, "
                                 "CreateLocator, ConnectServer, SetProxyBlanket, ExecQuery (another "
                                 "name is a usage error)"},
    HelpEntry{"DRAVIK_NOTICES", "the host library's own notices on standard error, comma-separated: "
                                "wait (what a wait of a second or more waits for), registry (the "
                                "problems of registry.reg); the command sets it itself (wait, and "
                                "registry with --trace), so it is for programs of your own that "
                                "load libdravik.so"},
};

constexpr std::array kExitCodes{
    HelpEntry{"0", "the call was made (its result is printed), or the command did what was asked"},
    HelpEntry{"1", "the command could not: the library did not load or lacks the export, "
                   "read-ntfs read nothing, capture could not write a file of its folder, verify "
                   "found an answer that differs, report could not write its --out file, or "
                   "standard output could not be written (a full disk)"},
    HelpEntry{"2", "a usage error: unknown option or export, wrong arguments, a --machine that is "
                   "not a folder (on the Windows build any --machine: it has no simulated "
                   "machine), a capture folder that exists and is not empty, verify on a folder "
                   "without answers.json, a word after --version or --help, a DRAVIK_WMI_FAIL step "
                   "that does not exist or a DRAVIK_TRACE file that cannot be written, on Windows "
                   "an export that changes the machine without --yes"},
};

// Words wrapped at 78 columns, each line after the first indented by `indent`.
std::string Wrapped(std::string_view text, std::size_t indent) {
  std::string out, line;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(start, end - start);
    if (!line.empty() && indent + line.size() + 1 + word.size() > 78) {
      out += line + "\n" + std::string(indent, ' ');
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
    start = end + 1;
  }
  return out + line;
}

// Each name with its text beside it in a column `width` wide, or below it when `below`.
void Section(std::string& out, const char* title, std::span<const HelpEntry> entries,
             std::size_t width, bool below = false) {
  out += title;
  out += ":\n";
  for (const auto& e : entries) {
    std::string name(e.name);
    out += "  " + name;
    if (below || name.size() + 2 > width) out += "\n" + std::string(width + 2, ' ');
    else out += std::string(width - name.size(), ' ');
    out += Wrapped(e.text, width + 2) + "\n";
  }
}

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Edits between two names, case ignored: insertions, deletions, changes and swaps of neighbours.
std::size_t Distance(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i)
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && Lower(a[i - 1]) == Lower(b[j - 2]) && Lower(a[i - 2]) == Lower(b[j - 1]))
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

}  // namespace

std::span<const HelpEntry> CommandForms() { return kForms; }
std::span<const HelpEntry> Options() {
  return kHost ? std::span<const HelpEntry>(kOptions) : std::span<const HelpEntry>(kOptions).subspan(1);
}
std::span<const HelpEntry> EnvironmentVariables() {
  return kHost ? std::span<const HelpEntry>(kVariables) : std::span<const HelpEntry>();
}
std::span<const HelpEntry> ExitCodes() { return kExitCodes; }

std::string HelpText() {
  std::string out =
      std::string("usage: dravik [OPTION...] EXPORT [ARG...]\n"
      "       dravik [OPTION...] help | inspect | report | read-ntfs | capture | verify ...\n\n"
      "Calls the exports of the Dravik library from the command line, and shows what the library\n"
      "sees on a machine (see dravik --list and dravik help EXPORT).\n\n") +
      Wrapped(kNumbers, 0) + "\n\n";
  Section(out, "commands", kForms, 6, true);
  out += "\n";
  Section(out, "options", Options(), 18);
  out += "\n";
  if (!EnvironmentVariables().empty()) {
    Section(out, "environment", EnvironmentVariables(), 18);
    out += "\n";
  }
  Section(out, "exit status", kExitCodes, 4);
  return out;
}

std::string ParameterText(const ParamInfo& p) {
  std::string line(p.name);
  switch (p.kind) {
    case ParamKind::Int: return line + ":int";
    case ParamKind::Unsigned: return line + ":uint";
    case ParamKind::InWide: return line + ":wstr";
    case ParamKind::InNarrow: return line + ":str";
    case ParamKind::InOutWide: return line + ":wbuf[" + std::to_string(p.size) + "] in/out";
    case ParamKind::OutWide: return line + ":wbuf[" + std::to_string(p.size) + "] out";
    case ParamKind::OutNarrow: return line + ":buf[" + std::to_string(p.size) + "] out";
  }
  return line;
}

namespace {

const char* KindName(ParamKind k) {
  switch (k) {
    case ParamKind::Int: return "int";
    case ParamKind::Unsigned: return "uint";
    case ParamKind::InWide: return "wide string in";
    case ParamKind::InNarrow: return "narrow string in";
    case ParamKind::InOutWide: return "wide buffer in/out";
    case ParamKind::OutWide: return "wide buffer out";
    case ParamKind::OutNarrow: return "narrow buffer out";
  }
  return "";
}

bool IsArgument(ParamKind k) { return k != ParamKind::OutWide && k != ParamKind::OutNarrow; }

}  // namespace

std::string ExportHelpText(const ExportInfo& info) {
  std::string out = std::string(info.name) + ": " + std::string(info.summary) + "\n\nusage: dravik " +
                    std::string(info.name);
  for (const auto& p : info.params)
    if (IsArgument(p.kind)) out += " " + std::string(p.name);
  out += "\n\nparameters:\n";
  if (info.params.empty()) out += "  none\n";
  for (const auto& p : info.params) {
    out += "  " + std::string(p.name) + "  " + KindName(p.kind);
    if (p.size != 0) out += ", " + std::to_string(p.size) + " characters";
    if (!IsArgument(p.kind)) out += " (printed as " + std::string(p.name) + "=...)";
    out += "\n";
  }
  out += "\nresult:\n  " + Wrapped(info.results, 2) + "\n";
  if (info.windowsSymbol != info.name)
    out += "\nDravik.dll exports it as " + std::string(info.windowsSymbol) + ".\n";
  if (info.changesMachine) out += "\nIt changes disks, volumes or files (on Windows: --yes).\n";
  return out;
}

Node ExportNode(const ExportInfo& info) {
  // Built field by field: GCC 12 sees uninitialised variants in nested initialiser lists.
  Items params;
  for (const auto& p : info.params) {
    Fields f;
    f.emplace_back("name", std::string(p.name));
    f.emplace_back("kind", KindName(p.kind));
    f.emplace_back("characters", p.size != 0 ? Node(static_cast<std::uint64_t>(p.size)) : Node());
    f.emplace_back("argument", IsArgument(p.kind));
    params.emplace_back(std::move(f));
  }
  Fields e;
  e.emplace_back("name", std::string(info.name));
  e.emplace_back("symbol", std::string(info.windowsSymbol));
  e.emplace_back("parameters", std::move(params));
  e.emplace_back("changes_machine", info.changesMachine);
  e.emplace_back("summary", std::string(info.summary));
  e.emplace_back("results", std::string(info.results));
  return e;
}

std::string_view SuggestExport(std::string_view name) {
  std::string_view best;
  std::size_t bestDistance = 0;
  for (const auto& e : Exports()) {
    const std::size_t d = Distance(name, e.name);
    if (best.empty() || d < bestDistance) {
      best = e.name;
      bestDistance = d;
    }
  }
  // A few slips per name, never so many that any name would do.
  const std::size_t allowed = std::max<std::size_t>(2, name.size() / 4);
  return bestDistance <= allowed ? best : std::string_view();
}

}  // namespace dravik::cli
