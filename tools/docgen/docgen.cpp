// Writes the dravik command's man page and bash completion from the export table and the
// command's own help tables (tools/cli/help.h), at build time, so that neither can fall behind
// the command.
//
//   dravik_docgen man FILE          dravik.1
//   dravik_docgen completion FILE   the bash completion of dravik
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "exports/export_table.h"
#include "help.h"

namespace {

using namespace dravik;
using namespace dravik::cli;

// Text as roff reads it: backslashes escaped, hyphens as minus signs, no line taken for a request.
std::string Roff(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\') out += "\\e";
    else if (c == '-') out += "\\-";
    else out += c;
  }
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

void Entries(std::string& out, std::span<const HelpEntry> entries) {
  for (const auto& e : entries) out += ".TP\n.B " + Roff(e.name) + "\n" + Roff(e.text) + "\n";
}

std::string Man() {
  std::string out =
      ".TH DRAVIK 1 \"\" \"Dravik\" \"User Commands\"\n"
      ".SH NAME\ndravik \\- call the exports of the Dravik library, and see what it sees\n"
      ".SH SYNOPSIS\n";
  for (const auto& f : CommandForms()) out += ".B " + Roff(f.name) + "\n.br\n";
  out += ".SH DESCRIPTION\n"
         "Calls one export of the shipped library (libdravik.so on the host build, Dravik.dll on "
         "Windows) and prints\n.BR result= N,\nthen\n.IR name = value\nfor each out-parameter. "
         "On the host build the library sees a simulated machine, a folder named by\n"
         ".B \\-\\-machine\nor\n.BR DRAVIK_MACHINE .\n.PP\n" +
         Roff(kNumbers) + "\n.SH COMMANDS\n";
  Entries(out, CommandForms());
  out += ".SH OPTIONS\n";
  Entries(out, Options());
  out += ".SH EXPORTS\n";
  for (const auto& e : Exports()) {
    out += ".SS " + Roff(e.name) + "\n" + Roff(e.summary) + ".\n.PP\n.B dravik " + Roff(e.name);
    for (const auto& p : e.params)
      if (p.kind != ParamKind::OutWide && p.kind != ParamKind::OutNarrow) out += " " + Roff(p.name);
    out += "\n.PP\nParameters:\n";
    if (e.params.empty()) out += "none.\n";
    for (const auto& p : e.params) out += ".br\n\\ \\ " + Roff(ParameterText(p)) + "\n";
    out += ".PP\nResult: " + Roff(e.results) + "\n";
  }
  out += ".SH ENVIRONMENT\n";
  Entries(out, EnvironmentVariables());
  out += ".SH EXIT STATUS\n";
  Entries(out, ExitCodes());
  out += ".SH SEE ALSO\n.BR sfdisk (8),\n.BR dmidecode (8),\n.BR ntfscat (8)\n";
  return out;
}

std::string Words(std::span<const HelpEntry> entries) {
  std::string out;
  for (const auto& e : entries) {
    std::string_view name = e.name;
    // "-h, --help" is two words; "--machine DIR" one option.
    for (std::size_t at = 0; at < name.size();) {
      std::size_t end = name.find_first_of(", ", at);
      if (end == std::string_view::npos) end = name.size();
      const std::string_view word = name.substr(at, end - at);
      if (word.size() > 1 && word[0] == '-') out += std::string(word) + " ";
      at = name.find('-', end);
      if (at == std::string_view::npos || name[end] == ' ') break;
    }
  }
  return out;
}

// The completion's helpers, whatever the table holds.
constexpr std::string_view kCompletionHelpers =
    "_dravik_offer() {  # the words of $1 that start with $cur and are not on the line yet\n"
    "  local w i used IFS=' '\n"
    "  for w in $1; do\n"
    "    used=\n"
    "    for ((i = 1; i < COMP_CWORD; i++)); do [ \"${COMP_WORDS[i]}\" = \"$w\" ] && used=1; done\n"
    "    [ -n \"$used\" ] || [[ $w != \"$cur\"* ]] || COMPREPLY+=(\"$w\")\n"
    "  done\n"
    "}\n"
    "_dravik_paths() {  # folders (-d) or files (-f) for $cur, one name per line so blanks stay\n"
    "  local word=${cur#[\\\"\\']} IFS=$'\\n'\n"
    "  word=${word//\\\\ / }\n"
    "  compopt -o filenames 2>/dev/null  # readline quotes what it inserts\n"
    "  COMPREPLY=($(compgen \"$1\" -- \"$word\"))\n"
    "}\n";

// inspect's options, and --color=WHEN's words (bash splits the word at '=').
constexpr std::string_view kInspectCompletion =
    "_dravik_inspect() {\n"
    "  if [ \"$prev\" = = ] && [ \"${COMP_WORDS[COMP_CWORD-2]}\" = --color ]; then\n"
    "    COMPREPLY=($(compgen -W 'always never auto' -- \"$cur\"))\n"
    "  elif [ \"$cur\" = = ] && [ \"$prev\" = --color ]; then\n"
    "    COMPREPLY=(always never auto)\n"
    "  else\n"
    "    _dravik_offer '--json --color --no-color --help'\n"
    "  fi\n"
    "}\n";

// An export's file path parameter (ChangeBootIni's Path) completes as a file name.
std::string PathCompletions() {
  std::string paths;
  for (const auto& e : Exports())
    for (std::size_t k = 0; k < e.params.size(); ++k)
      if (std::string_view(e.params[k].name) == "Path")
        paths += "    " + std::string(e.name) + ") [ $((COMP_CWORD - i)) -eq " + std::to_string(k + 1) +
                 " ] && _dravik_paths -f ;;\n";
  return paths;
}

std::string Completion() {
  std::string exports;
  for (const auto& e : Exports()) exports += std::string(e.name) + " ";
  return "# bash completion of dravik: options, commands, export names and --machine folders.\n"
         "# Generated from the export table by dravik_docgen.\n" + std::string(kCompletionHelpers) +
         std::string(kInspectCompletion) +
         "_dravik() {\n"
         "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
         "  local options='" + Words(Options()) + "'\n"
         "  local commands='help inspect report read-ntfs capture verify'\n"
         "  local exports='" + exports + "'\n"
         "  COMPREPLY=()\n"
         "  # --machine DIR and --machine=DIR (bash splits the word at '=').\n"
         "  if [ \"$prev\" = --machine ] || { [ \"$prev\" = = ] && [ \"${COMP_WORDS[COMP_CWORD-2]}\" = --machine ]; }; then\n"
         "    _dravik_paths -d\n"
         "    return\n"
         "  fi\n"
         "  if [ \"$prev\" = --image ] || [ \"$prev\" = --out ]; then\n"
         "    _dravik_paths -f\n"
         "    return\n"
         "  fi\n"
         "  local i command=\n"
         "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
         "    case ${COMP_WORDS[i]} in\n"
         "      --machine) ((i++)) ;;\n"
         "      -*|=) ;;\n"
         "      *) [ \"${COMP_WORDS[i-1]}\" = = ] || { command=${COMP_WORDS[i]}; break; } ;;\n"
         "    esac\n"
         "  done\n"
         "  case $command in\n"
         "    '') _dravik_offer \"$options\"; COMPREPLY+=($(compgen -W \"$commands $exports\" -- \"$cur\")) ;;\n"
         "    help) [ $((COMP_CWORD - i)) -eq 1 ] && COMPREPLY=($(compgen -W \"$exports\" -- \"$cur\")) ;;\n"
         "    inspect) _dravik_inspect ;;\n"
         "    report) _dravik_offer '--out --help' ;;\n"
         "    read-ntfs) _dravik_offer '--image --help' ;;\n"
         "    capture)  # its one folder; options only when asked for with '-'\n"
         "      if [[ $cur == -* ]]; then\n"
         "        _dravik_offer '--help'\n"
         "      elif [ $((COMP_CWORD - i)) -eq 1 ]; then\n"
         "        _dravik_paths -d\n"
         "      fi ;;\n" + PathCompletions() +
         "    *) _dravik_offer '--help' ;;\n"
         "  esac\n"
         "}\n"
         "complete -F _dravik dravik\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: dravik_docgen man|completion FILE\n");
    return 2;
  }
  const std::string what = argv[1];
  const std::string text = what == "man" ? Man() : what == "completion" ? Completion() : "";
  if (text.empty()) {
    std::fprintf(stderr, "dravik_docgen: man or completion, not %s\n", argv[1]);
    return 2;
  }
  std::ofstream out(argv[2], std::ios::binary);
  out << text;
  return out.good() ? 0 : 1;
}
