#include "terminal_bar.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "utf.h"

namespace dravik::cli {
namespace {

// Standard output as the bar sees it (Unix/terminal_bar.inc, Windows/terminal_bar.inc): a
// terminal or not; its width as ls takes it (the terminal's, else COLUMNS, else 0 for unknown);
// whether SGR escapes show as colours there; whether the user asks for none unless named
// (NO_COLOR set, no-color.org, or a dumb terminal).
struct Screen {
  bool terminal = false;
  int columns = 0;
  bool escapes = true;
  bool plain = false;
};
Screen OpenScreen();
// The widest bar drawn: a COLUMNS of millions is a mistake, not a terminal.
constexpr int kMostColumns = 1024;
// COLUMNS as a width: its decimal digits, at most kMostColumns; 0 for anything else.
int ColumnsIn(const char* text) {
  if (text == nullptr || *text == 0) return 0;
  long columns = 0;
  for (const char* c = text; *c != 0; ++c) {
    if (*c < '0' || *c > '9') return 0;
    columns = std::min<long>(columns * 10 + (*c - '0'), kMostColumns);
  }
  return static_cast<int>(columns);
}
void WriteLines(const std::vector<std::string>& lines);
void CloseScreen();

// How a terminal shows the roles: a shade of block (readable without colours too), the
// colour of the stretch (SGR background, the same as foreground so the blocks look solid) and
// the colour its label is written in.
struct Look {
  const char* glyph;
  int background;
  int foreground;
  int label;
};

Look LookOf(Role role) {
  switch (role) {
    case Role::Ntfs: return {"\u2588", 44, 34, 97};
    case Role::Xpe: return {"\u2593", 42, 32, 97};
    case Role::Other: return {"\u2592", 43, 33, 30};
    case Role::Extended: return {"\u2591", 45, 35, 97};
    case Role::Free: return {"\u00b7", 47, 90, 30};
    case Role::ExtendedFree: return {"\u00b7", 105, 35, 30};
  }
  return {" ", 49, 39, 39};
}

// One column of a row: a stretch's block or one character of its label; blank outside any.
struct Cell {
  std::optional<Role> role;
  char label = 0;
};
using Cells = std::vector<Cell>;

// Widths for `sectors` summing to `columns`, each at least its `least`: to scale where the
// columns allow, the rounding given to the stretches it cost most. Empty when they cannot fit.
std::vector<int> Widths(const std::vector<std::int64_t>& sectors, const std::vector<int>& least, int columns) {
  int floor = 0;
  std::int64_t all = 0;
  for (std::size_t i = 0; i < sectors.size(); ++i) {
    floor += least[i];
    all += sectors[i];
  }
  if (sectors.empty() || floor > columns) return {};
  const double total = std::max<double>(1.0, static_cast<double>(all));
  std::vector<double> exact;
  std::vector<int> widths;
  for (std::size_t i = 0; i < sectors.size(); ++i) {
    exact.push_back(static_cast<double>(sectors[i]) * columns / total);
    widths.push_back(std::max(least[i], static_cast<int>(exact.back())));
  }
  int sum = 0;
  for (const int w : widths) sum += w;
  // A column more for the stretch furthest below its share, or one less for the one furthest above.
  while (sum != columns) {
    const int step = sum < columns ? 1 : -1;
    std::size_t pick = sectors.size();
    double best = 0;
    for (std::size_t i = 0; i < sectors.size(); ++i) {
      const double gain = step * (exact[i] - widths[i]);
      if ((step > 0 || widths[i] > least[i]) && (pick == sectors.size() || gain > best)) {
        pick = i;
        best = gain;
      }
    }
    widths[pick] += step;
    sum += step;
  }
  return widths;
}

std::string RoleWord(const Part& p) {
  switch (RoleOf(p)) {
    case Role::Ntfs: return " NTFS";
    case Role::Xpe: return " XPE";
    case Role::Extended: return "";
    default: break;
  }
  // A type Windows names NTFS whose boot sector is not NTFS's goes by its number.
  const std::string name = TypeName(p.type);
  return " " + (name.empty() || name.find("NTFS") != std::string::npos ? p.type : name.substr(0, name.find(' ')));
}

// What is written in a stretch `width` wide: the longest of its labels that fits.
std::string LabelFor(const Segment& s, const DiskLayout& d, int width) {
  std::vector<std::string> labels;
  if (!s.part) {
    labels = {"free"};
  } else {
    const Part& p = d.parts[*s.part];
    const std::string number = NumberLabel(p) + (p.active ? "*" : "");
    const std::string ini = p.settings ? " ini" : "";
    labels = {number + RoleWord(p) + ini, number + ini, number, NumberLabel(p)};
  }
  for (const auto& label : labels)
    if (static_cast<int>(label.size()) <= width) return label;
  return "";
}

// The stretches of `segments` laid into `cells` from column `at`, `widths` wide.
void Lay(Cells& cells, int at, const std::vector<Segment>& segments, const std::vector<int>& widths,
         const DiskLayout& d) {
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const int width = widths[i];
    const std::string label = LabelFor(segments[i], d, width);
    const int start = static_cast<int>(label.size()) + 2 <= width ? 1 : 0;
    for (int c = 0; c < width; ++c) {
      Cell& cell = cells[static_cast<std::size_t>(at + c)];
      cell.role = segments[i].role;
      const int k = c - start;
      if (k >= 0 && k < static_cast<int>(label.size())) cell.label = label[static_cast<std::size_t>(k)];
    }
    at += width;
  }
}

std::string Sgr(int a, int b) { return "\x1b[" + std::to_string(a) + ";" + std::to_string(b) + "m"; }

std::string Line(Cells cells, bool colour) {
  std::string line = "  ", state;
  while (!cells.empty() && !cells.back().role) cells.pop_back();
  for (const auto& cell : cells) {
    std::string want;
    if (colour && cell.role) {
      const Look look = LookOf(*cell.role);
      want = Sgr(look.background, cell.label ? look.label : look.foreground);
    } else if (colour && !state.empty()) {
      want = "\x1b[0m";
    }
    if (want != state) line += want;
    state = want;
    line += cell.label ? std::string(1, cell.label) : cell.role ? LookOf(*cell.role).glyph : " ";
  }
  if (colour && !state.empty()) line += "\x1b[0m";
  return line;
}

// The stretches of row two that lie inside the extended entry `e`.
std::vector<Segment> Inside(const DiskLayout& d, const Segment& e) {
  std::vector<Segment> inside;
  for (const auto& s : d.extended)
    if (s.first >= e.first && s.first < e.first + e.sectors) inside.push_back(s);
  return inside;
}

std::vector<int> LeastWidths(const DiskLayout& d, const std::vector<Segment>& segments) {
  std::vector<int> least;
  for (const auto& s : segments)
    least.push_back(std::max<int>(1, s.role == Role::Extended ? static_cast<int>(Inside(d, s).size()) : 1));
  return least;
}

std::vector<std::int64_t> SectorsOf(const std::vector<Segment>& segments) {
  std::vector<std::int64_t> sectors;
  for (const auto& s : segments) sectors.push_back(s.sectors);
  return sectors;
}

// Both rows as cells; false when the stretches do not fit in `width` columns.
bool Rows(const DiskLayout& d, int width, Cells& top, Cells& bottom) {
  const auto widths = Widths(SectorsOf(d.disk), LeastWidths(d, d.disk), width);
  if (widths.empty()) return false;
  top.assign(static_cast<std::size_t>(width), Cell{});
  bottom.assign(static_cast<std::size_t>(width), Cell{});
  Lay(top, 0, d.disk, widths, d);
  int at = 0;
  for (std::size_t i = 0; i < d.disk.size(); ++i) {
    if (d.disk[i].role == Role::Extended) {
      const auto inside = Inside(d, d.disk[i]);
      const auto own = Widths(SectorsOf(inside), std::vector<int>(inside.size(), 1), widths[i]);
      if (!own.empty()) Lay(bottom, at, inside, own, d);
    }
    at += widths[i];
  }
  return true;
}

// The roles' blocks and the marks, as many to a line as `columns` take.
std::vector<std::string> Legend(int columns, bool colour) {
  std::vector<std::string> lines{"  "};
  std::size_t shown = 2;  // columns on the line, escapes not counted
  const auto add = [&](const std::string& text, std::size_t width) {
    if (shown > 2 && shown + 2 + width > static_cast<std::size_t>(columns)) {
      lines.emplace_back("  ");
      shown = 2;
    }
    if (shown > 2) lines.back() += "  ";
    lines.back() += text;
    shown += (shown > 2 ? 2 : 0) + width;
  };
  for (const auto& [role, word] : {std::pair{Role::Ntfs, "NTFS"}, {Role::Xpe, "XPE"}, {Role::Other, "other"},
                                   {Role::Extended, "extended"}, {Role::Free, "free"}}) {
    const Look look = LookOf(role);
    const std::string block = colour ? Sgr(look.background, look.foreground) + look.glyph + "\x1b[0m" : look.glyph;
    add(block + " " + word, std::strlen(word) + 2);
  }
  add("* active", 8);
  add("ini holds znkxd.ini", 19);
  return lines;
}

std::string Heading(const DiskLayout& d) {
  char size[48] = "size unknown";
  if (d.sized) std::snprintf(size, sizeof size, "%.1f MiB", static_cast<double>(d.sectors) / 2048.0);
  return std::string("disk 0, ") + size + (d.gpt ? (d.hybrid ? ", hybrid MBR (GPT): the boot exports refuse it" : ", GPT: the boot exports refuse it") : "") + ", partitions by Windows number:";
}

}  // namespace

std::optional<ColourWhen> ColourOption(std::string_view arg, std::string& error) {
  if (arg == "--color") return ColourWhen::Always;
  if (arg == "--no-color") return ColourWhen::Never;
  if (arg.substr(0, 8) != "--color=") return std::nullopt;
  const std::string_view when = arg.substr(8);
  for (const char* word : {"always", "yes", "force"})
    if (when == word) return ColourWhen::Always;
  for (const char* word : {"never", "no", "none"})
    if (when == word) return ColourWhen::Never;
  for (const char* word : {"auto", "tty", "if-tty"})
    if (when == word) return ColourWhen::Auto;
  error = "--color takes always, never or auto, not \"" + std::string(when) + "\"";
  return std::nullopt;
}

std::vector<std::string> TerminalBar(const DiskLayout& d, int columns, bool colour) {
  const int width = columns - 2;
  Cells top, bottom;
  if (width < 1 || !Rows(d, width, top, bottom))
    return {"disk 0: its " + std::to_string(d.disk.size()) + " stretches do not fit in " +
            std::to_string(columns) + " columns"};
  std::vector<std::string> lines{Heading(d), Line(top, colour)};
  if (!d.extended.empty()) lines.push_back(Line(bottom, colour));
  for (auto& line : Legend(columns, colour)) lines.push_back(std::move(line));
  return lines;
}

void PrintDiskBar(const Node& disk, ColourWhen when) {
  if (when == ColourWhen::Never) return;
  const Screen screen = OpenScreen();
  const auto layout = DiskPicture(disk);
  if ((when == ColourWhen::Auto && !screen.terminal) || !layout) {
    CloseScreen();
    return;
  }
  // Asked for by name, the colours come whatever the environment says.
  const bool wanted = when == ColourWhen::Always || !screen.plain;
  const int columns = screen.columns > 0 ? std::min(screen.columns, kMostColumns) : 80;
  WriteLines(TerminalBar(*layout, columns, wanted && screen.escapes));
  CloseScreen();
}

}  // namespace dravik::cli

#ifdef _WIN32
#include "Windows/terminal_bar.inc"
#else
#include "Unix/terminal_bar.inc"
#endif
