#include "disk_picture.h"

#include <algorithm>
#include <utility>
#include <variant>

namespace dravik::cli {

namespace facts {
std::optional<std::int64_t> Number(const Node* n) {
  if (n == nullptr) return std::nullopt;
  if (const auto* i = std::get_if<std::int64_t>(&n->value)) return *i;
  return std::nullopt;
}
bool Flag(const Node* n) {
  const auto* b = n ? std::get_if<bool>(&n->value) : nullptr;
  return b != nullptr && *b;
}
std::string Text(const Node* n) {
  const auto* s = n ? std::get_if<std::string>(&n->value) : nullptr;
  return s ? *s : std::string();
}
const Items& List(const Node* n) {
  static const Items kNone;
  const auto* items = n ? std::get_if<Items>(&n->value) : nullptr;
  return items ? *items : kNone;
}
}  // namespace facts

namespace {

using facts::Flag;
using facts::List;
using facts::Number;
using facts::Text;

// What the table entry and the layout entry have alike.
Part CommonPart(const Node& e, std::optional<std::int64_t> xpe) {
  Part p;
  p.type = Text(Field(e, "type"));
  p.first = Number(Field(e, "first_sector")).value_or(0);
  p.sectors = Number(Field(e, "sectors")).value_or(0);
  p.windows = Number(Field(e, "windows_partition"));
  if (p.windows == 0) p.windows.reset();
  if (const auto* n = Field(e, "ntfs"); n && std::holds_alternative<bool>(n->value)) p.ntfs = Flag(n);
  p.active = Flag(Field(e, "active"));
  // The XPE query answers a Windows partition number; 0 and -1 are no partition.
  p.xpe = xpe && *xpe > 0 && p.windows == xpe;
  return p;
}

std::vector<Part> Partitions(const Node& disk) {
  std::vector<Part> parts;
  const auto xpe = Number(Field(disk, "xpe_partition"));
  for (const auto& e : List(Field(disk, "table"))) {
    if (Text(Field(e, "type")) == "0x00") continue;
    Part p = CommonPart(e, xpe);
    p.settings = Flag(Field(e, "settings_file"));
    p.extended = p.type == "0x05" || p.type == "0x0f" || p.type == "0x85";
    p.label = "entry " + std::to_string(Number(Field(e, "entry")).value_or(0));
    parts.push_back(p);
  }
  const auto* layout = Field(disk, "layout");
  for (const auto& e : List(layout ? Field(*layout, "entries") : nullptr)) {
    if (Text(Field(e, "kind")) != "logical") continue;
    Part p = CommonPart(e, xpe);
    p.logical = true;
    p.label = "logical drive";
    parts.push_back(p);
  }
  return parts;
}

// The partitions `which` of `parts` and the free stretches of [from, to) none of them covers, by
// first sector; the gaps take the role `free`.
std::vector<Segment> Row(const std::vector<Part>& parts, const std::vector<std::size_t>& which,
                         std::int64_t from, std::int64_t to, Role free) {
  std::vector<Segment> row;
  for (const std::size_t i : which) row.push_back({parts[i].first, parts[i].sectors, RoleOf(parts[i]), i});
  std::stable_sort(row.begin(), row.end(), [](const Segment& a, const Segment& b) { return a.first < b.first; });
  std::vector<Segment> out;
  std::int64_t at = from;
  for (const auto& s : row) {
    if (s.first > at && at < to) out.push_back({at, std::min(s.first, to) - at, free, std::nullopt});
    out.push_back(s);
    at = std::max(at, s.first + s.sectors);
  }
  if (at < to) out.push_back({at, to - at, free, std::nullopt});
  return out;
}

}  // namespace

Role RoleOf(const Part& p) {
  if (p.extended) return Role::Extended;
  if (p.xpe) return Role::Xpe;
  if (p.ntfs.value_or(false)) return Role::Ntfs;
  return Role::Other;
}

std::optional<DiskLayout> DiskPicture(const Node& disk) {
  if (!Flag(Field(disk, "readable")) || !Flag(Field(disk, "boot_signature"))) return std::nullopt;
  DiskLayout d;
  d.parts = Partitions(disk);
  d.gpt = Text(Field(disk, "table_kind")) == "GPT";
  for (const auto& p : d.parts) d.hybrid = d.hybrid || (d.gpt && p.type != "0xee");
  const auto bytes = Number(Field(disk, "size_bytes"));
  d.sized = bytes.has_value();
  d.sectors = bytes ? *bytes / 512 : 0;
  for (const auto& p : d.parts) d.sectors = std::max(d.sectors, p.first + p.sectors);
  std::vector<std::size_t> primaries, logicals;
  for (std::size_t i = 0; i < d.parts.size(); ++i) (d.parts[i].logical ? logicals : primaries).push_back(i);
  // Sector 0 is the table itself: the first gap starts after it.
  d.disk = Row(d.parts, primaries, 1, d.sectors, Role::Free);
  for (const std::size_t i : primaries) {
    const Part& e = d.parts[i];
    if (!e.extended) continue;
    std::vector<std::size_t> inside;
    for (const std::size_t l : logicals)
      if (d.parts[l].first >= e.first && d.parts[l].first < e.first + e.sectors) inside.push_back(l);
    for (const auto& s : Row(d.parts, inside, e.first, e.first + e.sectors, Role::ExtendedFree))
      d.extended.push_back(s);
  }
  return d;
}

std::string TypeName(const std::string& hex) {
  static const std::pair<const char*, const char*> kNames[] = {
      {"0x01", "FAT12"},          {"0x04", "FAT16 <32M"},     {"0x05", "extended"},
      {"0x06", "FAT16"},          {"0x07", "NTFS/exFAT"},     {"0x0b", "FAT32"},
      {"0x0c", "FAT32 (LBA)"},    {"0x0e", "FAT16 (LBA)"},    {"0x0f", "extended (LBA)"},
      {"0x12", "OEM service"},    {"0x17", "hidden NTFS"},    {"0x1c", "hidden FAT32"},
      {"0x27", "hidden NTFS recovery"}, {"0x42", "dynamic disk"}, {"0x82", "Linux swap"},
      {"0x83", "Linux"},          {"0x85", "Linux extended"}, {"0xee", "GPT protective"},
      {"0xef", "EFI system"}};
  for (const auto& [code, name] : kNames)
    if (hex == code) return name;
  return "";
}

std::string PartName(const Part& p) {
  std::string name = p.windows ? "partition " + std::to_string(*p.windows) : p.label;
  if (p.windows && !p.logical) name += " (" + p.label + ")";
  return name;
}

std::string NumberLabel(const Part& p) {
  if (p.windows) return std::to_string(*p.windows);
  return p.extended ? "ext" : "?";
}

}  // namespace dravik::cli
