// inspect's picture of disk 0 in a terminal: the report's bar (DiskPicture()) as lines of Unicode
// blocks, one column per share of the disk, each partition labelled by its Windows number.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "disk_picture.h"
#include "report.h"

namespace dravik::cli {

// When the bar is drawn, as ls takes --color: auto draws it only on a terminal.
enum class ColourWhen { Auto, Always, Never };

// The mode `arg` asks for ("--color", "--color=WHEN", "--no-color", and ls's other words for
// WHEN); nothing when it is none of them, with `error` set when it names a WHEN there is not.
std::optional<ColourWhen> ColourOption(std::string_view arg, std::string& error);

// The picture as lines `columns` wide: a heading, one row of the table's entries and free gaps,
// a second row of the logical drives under their extended entry, a legend. `colour`: each stretch
// in its role's colour (SGR escapes); without, the blocks' shades alone tell the roles apart.
// Every partition gets a column at least; one line saying so when they do not fit.
std::vector<std::string> TerminalBar(const DiskLayout& disk, int columns, bool colour);

// Disk 0 (inspect's "disk0") drawn on standard output when `when` asks for it; nothing when the
// disk has no table to draw.
void PrintDiskBar(const Node& disk, ColourWhen when);

}  // namespace dravik::cli
