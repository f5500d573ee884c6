// dravik report: inspect's facts as one HTML page support can look at. The page stands alone (its
// CSS and SVG inline, no script, nothing fetched) so it can be mailed or attached to a ticket.
// Every text that comes from the machine goes through Escaped(): a brand name is text, never markup.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "commands.h"
#include "disk_picture.h"
#include "exports/export_table.h"
#include "report.h"
#include "utf.h"

#ifdef _WIN32
#include "Windows/page.inc"
#else
#include "Unix/page.inc"
#endif

namespace dravik::cli {
namespace {

// The bar's colours, one per role; the page's legend and the rendering test use the same ones.
constexpr const char* kFrame = "#1b2631";
constexpr const char* kFree = "#d5d8dc";
constexpr const char* kNtfs = "#3a6fd8";
constexpr const char* kXpe = "#2e8b57";
constexpr const char* kOther = "#e0912f";
constexpr const char* kExtended = "#8e44ad";
constexpr const char* kExtendedFree = "#d7bde2";
// This colour and kActive are drawn as stripes over a partition's fill, not as fills, so one
// partition can show its role, the settings stripe and the active stripe at once.
constexpr const char* kSettings = "#f1c40f";
constexpr const char* kActive = "#c0392b";

// Sizes are in pixels. kBarWidth leaves out the frame: the picture is 960 + 2 * 2 = 964 wide. The
// stripe heights and the text baseline in Bar::rect are chosen against a row of 56, so changing
// kRowHeight means checking them too.
constexpr int kBarWidth = 960;
constexpr int kRowHeight = 56;
constexpr int kBorder = 2;

// Works one character at a time and never looks at its own output, so the ampersand of an entity
// it has just written is not escaped again. The result is valid both as element text and inside a
// quoted attribute, since both kinds of quote are replaced. Bytes from 0x80 up pass through
// unchanged, which keeps UTF-8 sequences whole.
std::string Escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default:
        // Control characters are not allowed in HTML text; show them as the inspect text does.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t') {
          // The longest result is a backslash, an x and two hex digits, so 0x07 becomes \x07: five
          // bytes with the terminator. The test above lets only values below 0x20 get here, so the
          // cast cannot sign-extend into more digits.
          char esc[8];
          std::snprintf(esc, sizeof esc, "\\x%02X", static_cast<unsigned>(c));
          out += esc;
        } else {
          out += c;
        }
    }
  }
  return out;
}

// A fact as people read it: texts as they are (escaped), flags as yes/no, nothing as a dash.
std::string Shown(const Node* n) {
  // The result is finished HTML: texts are already escaped and the dash is an entity. Callers
  // append it as it stands; passing it through Escaped() again would show the entities as literal
  // text.
  if (n == nullptr || std::holds_alternative<std::monostate>(n->value)) return "&#8212;";
  if (const auto* b = std::get_if<bool>(&n->value)) return *b ? "yes" : "no";
  if (const auto* i = std::get_if<std::int64_t>(&n->value)) return std::to_string(*i);
  if (const auto* s = std::get_if<std::string>(&n->value)) return Escaped(*s);
  if (const auto* items = std::get_if<Items>(&n->value)) {
    std::string out;
    // Each item goes through Shown itself, so lists may nest and their texts are escaped, while
    // the line break between them stays markup. A list that yields no text ends up as the dash.
    for (const auto& item : *items) out += (out.empty() ? "" : "<br>") + Shown(&item);
    return out.empty() ? "&#8212;" : out;
  }
  // Whatever kind of value is left, such as a nested object, is shown as its JSON. Escaping comes
  // after the conversion because JSON brings quotes of its own.
  return Escaped(Json(*n));
}

using facts::Flag;
using facts::List;
using facts::Number;
using facts::Text;

std::string Mib(std::int64_t sectors) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(sectors) / 2048.0);
  return text;
}

// Returns the constants themselves rather than copies, which Bar::rect depends on when it compares
// colour pointers to choose the text colour.
const char* Colour(Role role) {
  switch (role) {
    case Role::Ntfs: return kNtfs;
    case Role::Xpe: return kXpe;
    case Role::Other: return kOther;
    case Role::Extended: return kExtended;
    case Role::Free: return kFree;
    case Role::ExtendedFree: return kExtendedFree;
  }
  // Reached only by a value outside the listed roles. With no default in the switch, a compiler
  // can warn when a new Role has no colour.
  return kFree;
}

// Maps sectors to pixels for both rows with a single scale, so a logical drive in row two stands
// exactly under its place in the extended partition in row one.
class Bar {
 public:
  // At least one sector, so that x() never divides by zero when the disk's size is 0.
  Bar(std::int64_t sectors) : sectors_(std::max<std::int64_t>(sectors, 1)) {}

  // Gives the pixel of a sector boundary, from 0 to kBarWidth. Sectors outside the disk are
  // clamped, so an entry reaching past the end is drawn up to the bar's edge and not beyond.
  int x(std::int64_t sector) const {
    const double share = static_cast<double>(std::clamp<std::int64_t>(sector, 0, sectors_)) /
                         static_cast<double>(sectors_);
    // The cast truncates, so adding 0.5 rounds to the nearest pixel: sector 333 of 1000 is 319.68
    // and becomes 320. Neighbours share an edge, because one's end and the next one's start are
    // the same sector and so the same pixel.
    return static_cast<int>(share * kBarWidth + 0.5);
  }

  // A rectangle of the bar from sector `first`, `count` long, at least 2 pixels wide to be seen.
  std::string rect(std::int64_t first, std::int64_t count, int row, const char* colour,
                   const std::string& title, const std::string& label, const Part* p = nullptr) const {
    // Both edges are rounded on their own and the width is their difference; rounding a width
    // instead could open gaps between neighbours.
    int left = x(first), right = x(first + count);
    // 63 sectors at the start of a disk of 1,000,000,000 round to left 0 and right 0, and right
    // becomes 2. The cap keeps the widened piece inside the bar.
    if (right - left < 2) right = std::min(left + 2, kBarWidth);
    // Handles a piece whose start already rounds to the bar's end: left is 960, right is capped at
    // 960, and left steps back to 958.
    if (right <= left) left = right - 2;
    const int top = kBorder + row * kRowHeight;
    const int width = right - left;
    // The title element is the tooltip a browser shows over the whole group. Title and label
    // arrive as plain text and are escaped here, so callers must not escape them first.
    std::string s = "<g><title>" + Escaped(title) + "</title>";
    // A nested svg gives the piece its own coordinates, so the stripes can use percentages, and it
    // clips a label longer than the piece instead of letting it run over the neighbour.
    s += "<svg x=\"" + std::to_string(kBorder + left) + "\" y=\"" + std::to_string(top) +
         "\" width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(kRowHeight) + "\">";
    s += "<rect width=\"100%\" height=\"100%\" fill=\"" + std::string(colour) + "\"/>";
    // The settings stripe takes the top 8 pixels and the active stripe the bottom 6, starting at
    // 50. The label's baseline at 44 lies between them, so all three stay visible together.
    if (p && p->settings) s += "<rect width=\"100%\" height=\"8\" fill=\"" + std::string(kSettings) + "\"/>";
    if (p && p->active)
      s += "<rect y=\"" + std::to_string(kRowHeight - 6) + "\" width=\"100%\" height=\"6\" fill=\"" +
           std::string(kActive) + "\"/>";
    // Below 24 pixels the label is dropped and only the tooltip names the piece. The text colour
    // is chosen by comparing pointers, not characters, so `colour` must be one of the constants
    // above; an equal string from elsewhere would get light text.
    if (width >= 24 && !label.empty())
      s += "<text x=\"4\" y=\"44\" class=\"" + std::string(colour == kFree || colour == kExtendedFree
                                                                  ? "dark" : "light") +
           "\">" + Escaped(label) + "</text>";
    s += "</svg></g>";
    return s;
  }

 private:
  std::int64_t sectors_;
};

// Short text for inside the piece; the details go in the tooltip from PartTitle. XPE wins over
// NTFS when both hold, and an unknown NTFS state adds nothing, the same as a known no.
std::string BarLabel(const Part& p) {
  if (p.extended) return "extended";
  std::string label = NumberLabel(p);
  if (p.xpe) label += " XPE";
  else if (p.ntfs.value_or(false)) label += " NTFS";
  return label;
}

// Builds plain text, not HTML, because Bar::rect escapes the title. The facts are added
// independently, so unlike the bar label this can say both NTFS and XPE.
std::string PartTitle(const Part& p) {
  std::string t = PartName(p) + ": type " + p.type;
  if (const auto name = TypeName(p.type); !name.empty()) t += " (" + name + ")";
  t += ", " + Mib(p.sectors) + " from sector " + std::to_string(p.first);
  if (p.ntfs.value_or(false)) t += ", NTFS";
  if (p.active) t += ", active";
  if (p.xpe) t += ", the XPE partition";
  if (p.settings) t += ", holds znkxd.ini";
  return t;
}

// The size, the signature and the loader in sector 0; false when there is no table to draw.
bool DiskSummary(std::string& html, const Node& disk) {
  // Nothing else about the disk is looked at when it is unreadable, and the caller then draws
  // neither the bar nor the table.
  if (!Flag(Field(disk, "readable"))) {
    html += "<p class=\"bad\">Disk 0 cannot be read: the disk queries answer their failure values.</p>";
    return false;
  }
  // The size is optional: without it the paragraph says so and the section goes on. The paragraph
  // is left open here, and each of the two ways out below closes it.
  const auto bytes = Number(Field(disk, "size_bytes"));
  html += "<p>" + (bytes ? std::to_string(*bytes) + " bytes (" + Mib(*bytes / 512) + ", " +
                               std::to_string(*bytes / 512) + " sectors)"
                         : std::string("size unknown")) +
          ".";
  if (!Flag(Field(disk, "boot_signature"))) {
    html += " Sector 0 has no boot signature: no partition table.</p>";
    return false;
  }
  html += " Signature " + Shown(Field(disk, "signature")) + ". Sector 0 holds " +
          Shown(Field(disk, "loader")) + ".</p>\n";
  return true;
}

// The stretches of both rows that are partitions (`parts`) or free gaps.
void Stretches(std::string& html, const Bar& bar, const DiskLayout& d, bool parts) {
  // Row 0 is the disk itself and row 1 the extended partition, matching the order of the two
  // lists. An empty extended list draws nothing.
  int row = 0;
  for (const auto* segments : {&d.disk, &d.extended}) {
    for (const auto& s : *segments) {
      // Keeps only the kind asked for, so BarPicture can call this twice and decide which kind
      // lies on top.
      if (s.part.has_value() != parts) continue;
      // A stretch holds an index into d.parts, not a copy. A gap has none: its pointer stays null,
      // so rect draws no stripes, and it gets a fixed title and no label.
      const Part* p = s.part ? &d.parts[*s.part] : nullptr;
      const char* title = s.role == Role::Free ? "free" : "free in the extended partition";
      html += bar.rect(s.first, s.sectors, row, Colour(s.role), p ? PartTitle(*p) : title,
                       p ? BarLabel(*p) : "", p);
    }
    ++row;
  }
}

void Legend(std::string& html) {
  html += "<ul class=\"legend\">";
  for (const auto& [colour, what] : {std::pair{kNtfs, "NTFS"}, {kXpe, "the XPE partition"},
                                     {kOther, "other"}, {kExtended, "extended"},
                                     {kFree, "free"}, {kSettings, "holds znkxd.ini"},
                                     {kActive, "active"}})
    html += "<li><svg class=\"swatch\" width=\"12\" height=\"12\" aria-hidden=\"true\"><rect "
            "width=\"12\" height=\"12\" fill=\"" + std::string(colour) + "\"/></svg>" + what + "</li>";
  html += "</ul>\n";
}

// The bar: row one the table's entries and gaps, row two the logical drives under their extended entry.
void BarPicture(std::string& html, const DiskLayout& d) {
  const Bar bar(d.sectors);
  // The second row exists only when the extended list has stretches. The height is 56 + 4 = 60
  // pixels with one row and 112 + 4 = 116 with two.
  const int rows = d.extended.empty() ? 1 : 2;
  const int height = rows * kRowHeight + 2 * kBorder;
  html += "<svg class=\"bar\" role=\"img\" aria-label=\"disk 0 to scale\" width=\"" +
          std::to_string(kBarWidth + 2 * kBorder) + "\" height=\"" + std::to_string(height) +
          "\" shape-rendering=\"crispEdges\" xmlns=\"http://www.w3.org/2000/svg\">";
  // The frame is this full-size rectangle: the white one drawn next covers all but kBorder pixels
  // on each side. In row two the white also stays visible wherever the extended partition does not
  // reach.
  html += "<rect width=\"100%\" height=\"100%\" fill=\"" + std::string(kFrame) + "\"/>";
  html += "<rect x=\"" + std::to_string(kBorder) + "\" y=\"" + std::to_string(kBorder) + "\" width=\"" +
          std::to_string(kBarWidth) + "\" height=\"" + std::to_string(rows * kRowHeight) +
          "\" fill=\"#ffffff\"/>";
  // SVG paints in document order, so this free-coloured base across row one must come before the
  // stretches; it shows wherever none of them covers it.
  html += bar.rect(0, d.sectors, 0, kFree, "free", "");
  // Gaps first: a partition drawn wider than its sectors (2 pixels at least) covers them.
  Stretches(html, bar, d, false);
  Stretches(html, bar, d, true);
  html += "</svg>\n";
  Legend(html);
}

// Writes nine cells, in the order of the header in PartitionTable; a new column has to be added in
// the header, here and in the gap rows there.
std::string PartitionRow(const Part& p) {
  const auto name = TypeName(p.type);
  return "<tr><td>" + Escaped(PartName(p)) + "</td><td>" + Escaped(p.type) +
         (name.empty() ? "" : " " + Escaped(name)) + "</td><td>" + std::to_string(p.first) +
         "</td><td>" + std::to_string(p.sectors) + "</td><td>" + Mib(p.sectors) + "</td><td>" +
         (p.ntfs ? (*p.ntfs ? "yes" : "no") : "&#8212;") + "</td><td>" + (p.active ? "yes" : "") +
         "</td><td>" + (p.xpe ? "yes" : "") + "</td><td>" +
         (p.settings ? "yes" : p.logical ? "not read" : "") + "</td></tr>\n";
}

// Each partition's facts, then the free gaps, as table rows.
void PartitionTable(std::string& html, const DiskLayout& d) {
  html += "<table><thead><tr><th>partition</th><th>type</th><th>start (sector)</th><th>sectors</th>"
          "<th>size</th><th>NTFS</th><th>active</th><th>XPE</th><th>znkxd.ini</th></tr></thead><tbody>\n";
  for (const auto& p : d.parts) html += PartitionRow(p);
  for (const auto* segments : {&d.disk, &d.extended})
    for (const auto& s : *segments) {
      // Stretches that belong to a partition were already written from d.parts above; listing them
      // here would show them twice.
      if (s.part) continue;
      html += std::string("<tr class=\"free\"><td>") +
              (s.role == Role::Free ? "free" : "free in the extended partition") + "</td><td></td><td>" +
              std::to_string(s.first) + "</td><td>" + std::to_string(s.sectors) + "</td><td>" +
              Mib(s.sectors) + "</td><td></td><td></td><td></td><td></td></tr>\n";
    }
  html += "</tbody></table>\n";
}

void DiskSection(std::string& html, const Node& disk) {
  html += "<section id=\"disk0\"><h2>Disk 0</h2>\n";
  // DiskPicture is asked only when DiskSummary found a table to draw. In either case without a
  // layout the section ends after what has been written so far.
  const auto layout = DiskSummary(html, disk) ? DiskPicture(disk) : std::nullopt;
  if (!layout) {
    html += "</section>\n";
    return;
  }
  // The warning does not replace the picture: a GPT disk's layout is still drawn and tabled below
  // it.
  if (layout->gpt)
    html += std::string("<p class=\"refused\">") + (layout->hybrid ? "A hybrid MBR (GPT beside MBR entries)"
                                                                   : "A GPT disk (protective MBR)") +
            ": refused by the exports that write the boot record (" +
            Shown(Field(disk, "boot_exports")) + ").</p>\n";
  BarPicture(html, *layout);
  PartitionTable(html, *layout);
  html += "<p>Active partition query: " + Shown(Field(disk, "active_partition")) +
          "; XPE partition query: " + Shown(Field(disk, "xpe_partition")) + ".";
  if (const auto* l = Field(disk, "layout"); l && Field(*l, "reason"))
    html += " The drive layout: " + Shown(Field(*l, "reason")) + ".";
  html += "</p></section>\n";
}

// A section of name/value rows.
void Rows(std::string& html, const std::vector<std::pair<std::string, std::string>>& rows) {
  // Names are plain text and are escaped here; values are inserted as they are, because they may
  // hold markup such as line breaks. Whoever fills the rows must therefore pass values through
  // Shown(), Answer() or Escaped().
  html += "<table class=\"facts\"><tbody>\n";
  for (const auto& [name, value] : rows)
    html += "<tr><th>" + Escaped(name) + "</th><td>" + value + "</td></tr>\n";
  html += "</tbody></table>\n";
}

// An export's answer comes in several shapes. An object shows its result and then its text in
// quotation marks, so result 0 with text AB reads 0, “AB”; a null text is left out. A bare string
// is quoted, which makes an empty one visible, and anything else is shown as Shown() gives it.
std::string Answer(const Node* n) {
  if (n == nullptr) return "&#8212;";
  if (const auto* f = std::get_if<Fields>(&n->value)) {
    std::string s = Shown(Field(*f, "result"));
    if (const auto* text = Field(*f, "text"); text && !std::holds_alternative<std::monostate>(text->value))
      s += ", &#8220;" + Shown(text) + "&#8221;";
    return s;
  }
  if (std::holds_alternative<std::string>(n->value)) return "&#8220;" + Shown(n) + "&#8221;";
  return Shown(n);
}

using RowList = std::vector<std::pair<std::string, std::string>>;

// The SMBIOS table's identity fields, as the exports read them.
void SmbiosRows(RowList& rows, const Node& s) {
  // Without a table one row explains it, in place of a run of rows that have nothing to show.
  if (!Flag(Field(s, "available"))) {
    rows.emplace_back("SMBIOS", "no table: the SMBIOS exports answer their failure values");
    return;
  }
  rows.emplace_back("SMBIOS version", Shown(Field(s, "version")));
  rows.emplace_back("product name", Shown(Field(s, "product_name")));
  rows.emplace_back("serial number", Shown(Field(s, "serial_number")));
  rows.emplace_back("UUID (GetUUID)", Answer(Field(s, "GetUUID")));
  rows.emplace_back("UUID (as dmidecode prints it)", Shown(Field(s, "uuid_dmidecode")));
  // The row appears only when there is a reason to give. Text() yields raw text, unlike Shown(),
  // so it is escaped before it goes into the rows.
  if (const auto reason = Text(Field(s, "uuid_zero_reason")); !reason.empty())
    rows.emplace_back("why GetUUID gives zeros", Escaped(reason));
  rows.emplace_back("OEM strings", Shown(Field(s, "oem_strings")));
  rows.emplace_back("OEM record version", Shown(Field(s, "oem_record_version")));
}

// The overrides, the OEM file and what Windows tells the library.
void SystemRows(RowList& rows, const Node& model, const Node& oem, const Node& windows, const Node& trace) {
  // The key's node can be absent, so it is tested before being dereferenced; absent and
  // present=false both read as "absent".
  const Node* override = Field(model, "override_key");
  rows.emplace_back("KXFlag key", override && Flag(Field(*override, "present"))
                                      ? "KXModel " + Shown(Field(*override, "KXModel")) +
                                            ", KXPlatform " + Shown(Field(*override, "KXPlatform"))
                                      : "absent");
  rows.emplace_back("model (GetKXModel)", Answer(Field(model, "GetKXModel")));
  rows.emplace_back("platform (GetKXPlatform)", Answer(Field(model, "GetKXPlatform")));
  rows.emplace_back("OEM file", Shown(Field(oem, "path")) +
                                    (Flag(Field(oem, "present")) ? "" : " (absent)"));
  rows.emplace_back("brand (GetBrandName)", Answer(Field(oem, "GetBrandName")));
  rows.emplace_back("Windows version", Shown(Field(windows, "version")) + " build " +
                                           Shown(Field(windows, "build")) + ": " +
                                           Shown(Field(windows, "note")));
  rows.emplace_back("code pages", "ANSI " + Shown(Field(windows, "ansi_code_page")) + ", OEM " +
                                      Shown(Field(windows, "oem_code_page")));
  // Key and tracing are separate facts, shown separately: the key can be present while tracing is
  // off.
  rows.emplace_back("trace switch", (Flag(Field(trace, "present"))
                                         ? "key present, DumpMsg " + Shown(Field(trace, "DumpMsg"))
                                         : std::string("absent")) +
                                        (Flag(Field(trace, "tracing")) ? "; tracing on" : "; tracing off"));
}

void IdentitySection(std::string& html, const Fields& facts) {
  // Stands in for any section the facts do not have, so the row builders can take references
  // without a null check. The lambda returns a reference to it, so it has to live as long as the
  // lambda's results are used.
  const Node none;
  const auto part = [&](const char* name) -> const Node& {
    const Node* n = Field(facts, name);
    return n ? *n : none;
  };
  html += "<section id=\"identity\"><h2>The machine</h2>\n";
  RowList rows;
  SmbiosRows(rows, part("smbios"));
  rows.emplace_back("vendor DMI library", Shown(Field(part("options"), "vendor_library")));
  SystemRows(rows, part("model"), part("oem_file"), part("windows"), part("trace_switch"));
  const Node& nation = part("nation");
  rows.emplace_back("nation", Shown(Field(nation, "code")) + " (GEO id " +
                                  Shown(Field(nation, "geo_id")) + ")");
  // All the rows are gathered first and written as one table, so the order of the calls above is
  // the order on the page.
  Rows(html, rows);
  html += "</section>\n";
}

// Where an export's answer stands among the facts: the first field of its name, at any depth.
const Node* FindAnswer(const Node& n, std::string_view name) {
  // Only objects are searched, not lists. The search goes depth first: a match inside an earlier
  // field wins over a later field of the same name one level up, so {a: {X: 1}, X: 2} gives 1 for
  // X. The pointer refers into `n`, which must outlive it.
  const auto* fields = std::get_if<Fields>(&n.value);
  if (fields == nullptr) return nullptr;
  for (const auto& [k, v] : *fields) {
    if (k == name) return &v;
    if (const Node* inner = FindAnswer(v, name)) return inner;
  }
  return nullptr;
}

// Gives nullopt when the file cannot be opened or reading it breaks. An empty file is not a
// failure: copying no characters sets a fail bit on `s`, not on `in`, and the result is an empty
// string.
std::optional<std::string> ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return s.str();
}

// An answer as answers.json holds it: the result, then each out-text.
std::string Recorded(const Node& answer) {
  // The mere presence of the field counts, whatever its value.
  if (Field(answer, "missing")) return "not exported";
  std::string s = Shown(Field(answer, "result"));
  if (const auto* out = Field(answer, "out"))
    if (const auto* fields = std::get_if<Fields>(&out->value))
      for (const auto& [name, value] : *fields) s += ", " + Escaped(name) + " &#8220;" + Shown(&value) + "&#8221;";
  return s;
}

// Where the folder holds the machine's own answers: each beside this build's, differences marked.
bool RecordedAnswersSection(std::string& html, const std::string& folder) {
  // False means there is nothing recorded to show, and Page then writes AnswersSection instead.
  // Once the file has been read the result is true even when its content is unusable, because the
  // section then carries the error.
  const auto text = folder.empty() ? std::nullopt : ReadWhole(folder + "/" + kAnswersFile);
  if (!text) return false;
  const auto recorded = ParseJson(*text);
  // `items` may refer into `recorded`, so that variable has to stay alive until the loop below is
  // done.
  const Items& items = List(recorded ? Field(*recorded, "answers") : nullptr);
  html += "<section id=\"answers\"><h2>The query exports</h2>\n";
  std::string error;
  auto loader = ExportLoader::Open(error);
  // When both conditions hold, the message names the missing answers, not the loader's error.
  if (items.empty() || !loader) {
    html += "<p class=\"bad\">" + Escaped(kAnswersFile) + ": " +
            (items.empty() ? std::string("no recorded answers") : Escaped(error)) + "</p></section>\n";
    return true;
  }
  std::error_code ec;
  // The name carries a hash of the folder, so reports on different folders normally use different
  // trace files. With `ec` a failed lookup does not throw but gives an empty path, which makes the
  // file relative to the working directory.
  const auto scratch = std::filesystem::temp_directory_path(ec) /
                       ("dravik-report-" + std::to_string(std::hash<std::string>{}(folder)) + ".trace");
  html += "<table><thead><tr><th>export</th><th>answer here</th><th>recorded on the machine</th>"
          "<th>differences</th></tr></thead><tbody>\n";
  for (const auto& answer : items) {
    const ExportInfo* info = FindExport(Text(Field(answer, "export")));
    // The names come from a file in the folder, so each is checked before anything is called: an
    // export that changes the machine must not run just because a report is made. The row is still
    // written, to keep the recorded entry visible.
    if (info == nullptr || info->changesMachine) {
      html += "<tr class=\"differs\"><td>" + Shown(Field(answer, "export")) +
              "</td><td></td><td></td><td>not a query export of this build</td></tr>\n";
      continue;
    }
    // The export is run now, by this build; its answer is then compared with the recorded one and
    // printed beside it in the same form.
    const Node here = QueryAnswer(*loader, *info, scratch);
    // Stays empty when the two answers agree, and that alone decides the row's marking and the
    // words "the same".
    std::string differences;
    for (const auto& line : AnswerDifferences(answer, here)) differences += "<li>" + Escaped(line) + "</li>";
    html += std::string("<tr") + (differences.empty() ? "" : " class=\"differs\"") + "><td>" +
            Escaped(info->name) + "</td><td>" + Recorded(here) + "</td><td>" + Recorded(answer) + "</td><td>" +
            (differences.empty() ? "the same" : "<ul>" + differences + "</ul>") + "</td></tr>\n";
  }
  html += "</tbody></table></section>\n";
  return true;
}

void AnswersSection(std::string& html, const Fields& facts) {
  html += "<section id=\"answers\"><h2>The query exports</h2>\n<table><thead><tr><th>export</th>"
          "<th>answer</th></tr></thead><tbody>\n";
  // FindAnswer takes a Node, so the facts are wrapped once here, outside the loop; the pointers it
  // returns lead into this object.
  const Node all(facts);
  for (const auto& e : Exports()) {
    // The same list serves all exports, so those that change the machine are skipped. A query
    // export with no field among the facts still gets its row, with a dash.
    if (e.changesMachine) continue;
    html += "<tr><td>" + Escaped(e.name) + "</td><td>" + Answer(FindAnswer(all, e.name)) + "</td></tr>\n";
  }
  html += "</tbody></table></section>\n";
}

void FilesSection(std::string& html, const Node* machine) {
  html += "<section id=\"files\"><h2>The machine's files</h2>\n";
  // No machine node, or one that is not an object, means the facts came from the real machine and
  // there are no files to list.
  if (machine == nullptr || !std::holds_alternative<Fields>(machine->value)) {
    html += "<p>The real machine: no machine folder.</p></section>\n";
    return;
  }
  html += "<p>Folder: " + Shown(Field(*machine, "folder")) + "</p>\n<table><thead><tr><th>file</th>"
          "<th>state</th><th>problems</th></tr></thead><tbody>\n";
  for (const auto& f : List(Field(*machine, "files"))) {
    const std::string status = Text(Field(f, "status"));
    std::string state = Escaped(status);
    // The reason follows the status only when there is one. Both are raw text and are escaped
    // separately.
    if (const std::string reason = Text(Field(f, "reason")); !reason.empty()) state += ": " + Escaped(reason);
    std::string problems;
    for (const auto& p : List(Field(f, "problems"))) {
      const auto line = Number(Field(p, "line"));
      problems += "<li>" + (line ? "line " + std::to_string(*line) + ": " : std::string()) +
                  Shown(Field(p, "what")) + "</li>";
    }
    // The count can be larger than the list of problems. With 120 counted and 50 listed, a last
    // item says "120 in all"; when the two agree nothing is added.
    const auto count = Number(Field(f, "problem_count")).value_or(0);
    if (count > static_cast<std::int64_t>(List(Field(f, "problems")).size()))
      problems += "<li>" + std::to_string(count) + " in all</li>";
    html += std::string("<tr") + (status == "ok" ? "" : " class=\"bad\"") + "><td>" +
            Shown(Field(f, "file")) + "</td><td>" + state + "</td><td>" +
            (problems.empty() ? "" : "<ul>" + problems + "</ul>") + "</td></tr>\n";
  }
  html += "</tbody></table></section>\n";
}


// The capture's own record of what failed on the customer's machine, where the folder is one.
void CaptureSection(std::string& html, const Node* machine) {
  const std::string folder = machine ? Text(Field(*machine, "folder")) : std::string();
  // No folder or no readable capture.json leaves the section out without a word, since a machine
  // folder need not be a capture. A file that is there but is not a JSON object is reported
  // instead.
  if (folder.empty()) return;
  const auto text = ReadWhole(folder + "/capture.json");
  if (!text) return;
  html += "<section id=\"capture\"><h2>The capture</h2>\n";
  const auto manifest = ParseJson(*text);
  if (!manifest || !std::holds_alternative<Fields>(manifest->value)) {
    html += "<p class=\"bad\">capture.json is not a JSON object.</p></section>\n";
    return;
  }
  Rows(html, {{"captured by", "dravik " + Shown(Field(*manifest, "dravik_version"))},
              {"time", Shown(Field(*manifest, "time"))},
              {"source", Shown(Field(*manifest, "source"))}});
  const Items& failures = List(Field(*manifest, "failures"));
  if (failures.empty()) {
    html += "<p>No step failed.</p>";
  } else {
    html += "<p class=\"bad\">Steps that failed on that machine:</p><ul>";
    for (const auto& f : failures) html += "<li>" + Shown(&f) + "</li>";
    html += "</ul>";
  }
  html += "</section>\n";
}

// The class names here are the ones the functions above write (bad, refused, differs, free, facts,
// bar, light, dark, legend, swatch), so a rename has to be made in both places. The text goes into
// the page unescaped, as style content must.
constexpr const char* kStyle =
    "body{font:14px/1.4 sans-serif;margin:16px;color:#17202a;max-width:1000px}"
    "h1{font-size:20px;margin:0 0 8px}h2{font-size:16px;margin:20px 0 6px;border-bottom:1px solid #aab7b8}"
    "table{border-collapse:collapse;margin:6px 0}th,td{border:1px solid #d5d8dc;padding:2px 6px;"
    "text-align:left;vertical-align:top}thead th{background:#f2f3f4}table.facts th{font-weight:normal;"
    "color:#566573}tr.free td{color:#7f8c8d}tr.differs td{background:#fdedec}.bad{color:#a93226}.refused{background:#fdedec;"
    "border:1px solid #c0392b;padding:4px 8px}svg.bar{display:block;margin:8px 0}"
    "svg.bar text{font:12px sans-serif}svg.bar text.light{fill:#ffffff}svg.bar text.dark{fill:#17202a}"
    "ul.legend{list-style:none;padding:0;margin:4px 0}ul.legend li{display:inline-block;margin-right:14px}"
    ".swatch{margin-right:4px;vertical-align:middle;outline:1px solid #566573}td ul{margin:0;padding-left:16px}";

// Builds the whole page in memory, each section appending to the same string in reading order. The
// charset declared in the head has to match the bytes Escaped() lets through unchanged.
std::string Page(const Fields& facts) {
  const Node* machine = Field(facts, "machine");
  const std::string folder = machine ? Text(Field(*machine, "folder")) : std::string();
  const std::string title = folder.empty() ? "this machine" : folder;
  std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Dravik report: " +
                     Escaped(title) + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n";
  html += "<h1>Dravik report: " + Escaped(title) + "</h1>\n";
  // Facts without a disk0 entry leave this section out altogether.
  if (const Node* disk = Field(facts, "disk0")) DiskSection(html, *disk);
  IdentitySection(html, facts);
  // Both functions write a section with the id "answers", so only one of them may add to the page;
  // the returned flag sees to that.
  if (!RecordedAnswersSection(html, folder)) AnswersSection(html, facts);
  FilesSection(html, machine);
  CaptureSection(html, machine);
  html += "</body>\n</html>\n";
  return html;
}

// Returns 2 for a wrong command line, apart from the 1 that RunReport gives when the file cannot
// be written. The message goes to stderr, so standard output never mixes it with a page.
int Usage(const std::string& message) {
  std::fprintf(stderr, "dravik: report: %s\nusage: dravik [--machine DIR] report [--out FILE]\n",
               message.c_str());
  return 2;
}

}  // namespace

// Arguments are handled strictly from left to right, so an unexpected one before --help is
// reported as an error, and one after it is never looked at.
int RunReport(const std::vector<std::string>& args, const GlobalOptions&) {
  std::optional<std::string> out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--help" || args[i] == "-h") {
      std::printf("usage: dravik [--machine DIR] report [--out FILE]\n"
                  "What inspect shows, as one HTML page that needs nothing else to be read: disk 0\n"
                  "drawn to scale, the machine's identity, every query export's answer, the\n"
                  "machine's files and a capture's failed steps. On standard output, or in FILE.\n");
      return 0;
    }
    // Takes the next argument as the file, whatever it looks like, and steps over it: with "--out
    // a.html" the index moves from 0 to 1 and the loop ends. A second --out, or one with nothing
    // after it, falls through to the usage error.
    if (args[i] == "--out" && i + 1 < args.size() && !out) out = args[++i];
    else if (args[i] == "--out") return Usage(out ? "--out given twice" : "--out needs a file");
    else return Usage("unexpected " + args[i]);
  }
  // The page is finished before the output file is opened, so nothing is done to an existing file
  // while the facts are still being gathered.
  const std::string html = Page(InspectFacts());
  if (!out) {
    std::fwrite(html.data(), 1, html.size(), stdout);
    return 0;
  }
  std::FILE* f = OpenForWriting(*out);
  if (f == nullptr) {
    std::fprintf(stderr, "dravik: report: %s: %s\n", out->c_str(), std::strerror(errno));
    return 1;
  }
  const bool written = std::fwrite(html.data(), 1, html.size(), f) == html.size();
  // The file is closed even after a short write, so it is not left open. The result matters as
  // well: stdio buffers output, and a full disk may show only when fclose flushes the rest.
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed) {
    std::fprintf(stderr, "dravik: report: writing %s failed\n", out->c_str());
    return 1;
  }
  return 0;
}

}  // namespace dravik::cli
