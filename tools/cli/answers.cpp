// answers.json: every query export called through the shipped library (Dravik.dll beside
// dravik.exe, libdravik.so beside dravik) as a set-up calls it, with its result, its out-texts and
// the trace lines the library sent during the call; and `dravik --machine DIR verify`, which
// calls them again on the host build over the capture and says where the answers differ.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "call.h"
#include "commands.h"
#include "exports/export_table.h"
#include "loader.h"
#include "report.h"
#include "utf.h"

namespace dravik::cli {

namespace {

namespace fs = std::filesystem;

std::string Hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
}

// The lines of what the listener wrote into `file`, without their line ends.
Items TraceLines(std::FILE* file) {
  std::string text;
  std::fflush(file);
  std::rewind(file);
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  Items lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.emplace_back(BytesAsText(line));
    start = end + 1;
  }
  return lines;
}

// One query export called as a set-up calls it; its answer as answers.json holds it.
Node Answer(ExportLoader& loader, const ExportInfo& info, const fs::path& scratch) {
  Fields answer{{"export", std::string(info.name)}};
  void* symbol = FindExportSymbol(loader, info);
  if (symbol == nullptr) {
    answer.emplace_back("missing", true);
    return answer;
  }
  std::vector<Argument> args(info.params.size());
  for (std::size_t i = 0; i < info.params.size(); ++i) {
    if (info.params[i].kind == ParamKind::OutWide) args[i].wide.assign(info.params[i].size, 0);
    if (info.params[i].kind == ParamKind::OutNarrow) args[i].narrow.assign(info.params[i].size, 0);
  }
  std::FILE* trace = nullptr;
#ifdef _WIN32
  trace = _wfopen(scratch.c_str(), L"w+b");
#else
  trace = std::fopen(scratch.c_str(), "w+b");
#endif
  if (trace != nullptr) StartTraceListener(trace);
  const CallOutcome outcome = CallSymbol(symbol, info, args, trace != nullptr);
  answer.emplace_back("result", outcome.result);
  Fields out, narrow;
  for (std::size_t i = 0; i < info.params.size(); ++i) {
    const ParamInfo& p = info.params[i];
    if (p.kind == ParamKind::OutWide) {
      const auto& w = args[i].wide;
      out.emplace_back(std::string(p.name),
                       Utf16ToUtf8(std::u16string(w.begin(), std::find(w.begin(), w.end(), 0))));
    } else if (p.kind == ParamKind::OutNarrow) {
      const auto& n = args[i].narrow;
      const std::string bytes(n.begin(), std::find(n.begin(), n.end(), 0));
      out.emplace_back(std::string(p.name), Utf16ToUtf8(FromAnsi(bytes)));
      narrow.emplace_back(std::string(p.name), Hex(bytes));
    }
  }
  answer.emplace_back("out", std::move(out));
  if (!narrow.empty()) answer.emplace_back("out_bytes", std::move(narrow));
  // No trace file: the lines are not known, which is not the same as none.
  Items lines;
  if (trace != nullptr) {
    lines = TraceLines(trace);
    std::fclose(trace);
  }
  answer.emplace_back("trace_known", trace != nullptr);
  answer.emplace_back("trace", std::move(lines));
  std::error_code ec;
  fs::remove(scratch, ec);
  return answer;
}

std::string Text(const Node* n) {
  if (n == nullptr) return "(none)";
  if (const auto* s = std::get_if<std::string>(&n->value)) return "\"" + *s + "\"";
  if (const auto* i = std::get_if<std::int64_t>(&n->value)) return std::to_string(*i);
  return Json(*n);
}

bool Same(const Node* a, const Node* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return Json(*a) == Json(*b);
}

// The out parameters (as text and as bytes) that differ.
void OutDifferences(const std::string& exportName, const Node& recorded, const Node& here,
                    std::vector<std::string>& said) {
  for (const char* part : {"out", "out_bytes"}) {
    const Node* mine = Field(recorded, part);
    const Node* theirs = Field(here, part);
    const auto* fields = mine ? std::get_if<Fields>(&mine->value) : nullptr;
    if (fields == nullptr) continue;
    for (const auto& [param, value] : *fields) {
      const Node* other = theirs ? Field(*theirs, param) : nullptr;
      if (!Same(&value, other))
        said.push_back(exportName + ": " + param + (std::strcmp(part, "out") == 0 ? " " : " bytes ") +
                       Text(&value) + " on the machine, " + Text(other) + " here");
    }
  }
}

// The trace lines that differ, where both sides know their lines.
void TraceDifferences(const std::string& exportName, const Node& recorded, const Node& here,
                      std::vector<std::string>& said) {
  const Node* mine = Field(recorded, "trace");
  const Node* theirs = Field(here, "trace");
  const auto* a = mine ? std::get_if<Items>(&mine->value) : nullptr;
  const auto* b = theirs ? std::get_if<Items>(&theirs->value) : nullptr;
  if (a == nullptr || b == nullptr || !Same(Field(recorded, "trace_known"), Field(here, "trace_known")))
    return;
  for (std::size_t i = 0; i < std::max(a->size(), b->size()); ++i) {
    const Node* x = i < a->size() ? &(*a)[i] : nullptr;
    const Node* y = i < b->size() ? &(*b)[i] : nullptr;
    if (!Same(x, y))
      said.push_back(exportName + ": trace line " + std::to_string(i + 1) + " " + Text(x) +
                     " on the machine, " + Text(y) + " here");
  }
}

// Each difference between the machine's answer and this one, as lines for people.
std::vector<std::string> Differences(const Node& recorded, const Node& here) {
  std::vector<std::string> said;
  const std::string name = Text(Field(recorded, "export"));
  const std::string exportName = name.size() > 2 ? name.substr(1, name.size() - 2) : name;
  if (Field(here, "missing") != nullptr) {
    said.push_back(exportName + ": not exported by this library");
    return said;
  }
  if (!Same(Field(recorded, "result"), Field(here, "result")))
    said.push_back(exportName + ": result " + Text(Field(recorded, "result")) + " on the machine, " +
                   Text(Field(here, "result")) + " here");
  OutDifferences(exportName, recorded, here, said);
  TraceDifferences(exportName, recorded, here, said);
  return said;
}

}  // namespace

Node QueryAnswer(ExportLoader& loader, const ExportInfo& info, const fs::path& scratch) {
  return Answer(loader, info, scratch);
}

std::vector<std::string> AnswerDifferences(const Node& recorded, const Node& here) {
  return Differences(recorded, here);
}

Node RecordAnswers(const fs::path& scratch, const std::string& fallbackVersion, std::string& problem) {
  std::string error;
  auto loader = ExportLoader::Open(error);
  if (!loader) {
    problem = error;
    return Node();
  }
  const std::string version = loader->fileVersion();
  Items answers;
  for (const ExportInfo& info : Exports())
    if (!info.changesMachine) answers.push_back(Answer(*loader, info, scratch));
#ifdef _WIN32
  const char* file = "Dravik.dll";
#else
  const char* file = "libdravik.so";
#endif
  return Fields{{"library", Fields{{"file", file},
                                   {"version", version.empty() ? fallbackVersion : version}}},
                {"answers", std::move(answers)}};
}

int RunVerify(const std::vector<std::string>& args, const GlobalOptions&) {
  if (!args.empty()) {
    std::fprintf(stderr, "dravik: verify takes no arguments: dravik --machine DIR verify\n");
    return 2;
  }
  const std::string machine = MachineFromEnvironment();
  if (machine.empty()) {
    std::fprintf(stderr, "dravik: verify needs a capture: dravik --machine DIR verify\n");
    return 2;
  }
  const fs::path path = fs::path(machine) / kAnswersFile;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  const std::optional<Node> recorded = in ? ParseJson(text.str()) : std::nullopt;
  const Node* answers = recorded ? Field(*recorded, "answers") : nullptr;
  const auto* items = answers ? std::get_if<Items>(&answers->value) : nullptr;
  if (items == nullptr) {
    std::fprintf(stderr, "dravik: verify: %s holds no recorded answers\n", path.string().c_str());
    return 2;
  }
  std::string error;
  auto loader = ExportLoader::Open(error);
  if (!loader) {
    std::fprintf(stderr, "dravik: %s\n", error.c_str());
    return 1;
  }
  std::error_code ec;
  const fs::path scratch = fs::temp_directory_path(ec) / ("dravik-verify-" + std::to_string(
                               std::hash<std::string>{}(machine)) + ".trace");
  std::size_t differences = 0;
  for (const Node& answer : *items) {
    const Node* name = Field(answer, "export");
    const auto* exportName = name ? std::get_if<std::string>(&name->value) : nullptr;
    const ExportInfo* info = exportName ? FindExport(*exportName) : nullptr;
    if (info == nullptr || info->changesMachine) {
      std::printf("%s: not a query export of this build\n", Text(name).c_str());
      ++differences;
      continue;
    }
    for (const std::string& line : Differences(answer, Answer(*loader, *info, scratch))) {
      std::printf("%s\n", line.c_str());
      ++differences;
    }
  }
  if (differences == 0) std::printf("verify: %zu answer(s), each as the machine gave it\n", items->size());
  else std::printf("verify: %zu difference(s) in %zu answer(s)\n", differences, items->size());
  return differences == 0 ? 0 : 1;
}

}  // namespace dravik::cli
