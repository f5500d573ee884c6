// What the dravik command says about itself: --help, help EXPORT, --list and the suggestion for
// a mistyped export name. The same tables make the man page and the bash completion (tools/docgen),
// so the three never disagree.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "exports/export_table.h"
#include "report.h"

namespace dravik::cli {

struct HelpEntry {
  std::string_view name;  // an option with its argument, a command form, a variable or an exit code
  std::string_view text;
};

// How a number argument is written, for --help and the man page.
inline constexpr std::string_view kNumbers =
    "A number argument is decimal, or hexadecimal with a 0x prefix (0x10 is 16). A signed one "
    "takes -2147483648 to 2147483647, or 0x0 to 0xFFFFFFFF (the same 32 bits); an unsigned one "
    "0 to 4294967295.";

std::span<const HelpEntry> CommandForms();
std::span<const HelpEntry> Options();
std::span<const HelpEntry> EnvironmentVariables();
std::span<const HelpEntry> ExitCodes();

// The --help text.
std::string HelpText();
// An export's parameters, buffer sizes and results, as `dravik help EXPORT` prints them.
std::string ExportHelpText(const ExportInfo& info);
// "name:int", "name:wbuf[36] out", ...
std::string ParameterText(const ParamInfo& p);
// The --list --json array element of an export.
Node ExportNode(const ExportInfo& info);

// The export the user most likely meant by an unknown `name`: the same name in another case, or
// one a couple of typing mistakes away; empty when none is close.
std::string_view SuggestExport(std::string_view name);

}  // namespace dravik::cli
