// Disk 0 as the pictures draw it: the report's SVG bar and inspect's terminal bar both take their
// partitions, free gaps and roles from DiskPicture(), so the two never disagree; each only scales
// the sectors to its own width.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report.h"

namespace dravik::cli {

// Inspect's facts, read as the pictures need them: nothing, false, "" or an empty list where a
// field is absent or of another type.
namespace facts {
std::optional<std::int64_t> Number(const Node* n);
bool Flag(const Node* n);
std::string Text(const Node* n);
const Items& List(const Node* n);
}  // namespace facts

// What a stretch of the disk is, as a picture colours it.
enum class Role { Ntfs, Xpe, Other, Extended, Free, ExtendedFree };

// One partition: a slot of the MBR table or a logical drive of the drive layout.
struct Part {
  std::int64_t first = 0, sectors = 0;
  std::string type;                     // "0x07"
  std::optional<std::int64_t> windows;  // Windows' partition number
  std::optional<bool> ntfs;
  bool active = false, xpe = false, settings = false, extended = false, logical = false;
  std::string label;  // "entry 2", "logical drive"
};

// A stretch of one row of the picture: a partition (an index into DiskLayout::parts) or a gap.
struct Segment {
  std::int64_t first = 0, sectors = 0;
  Role role = Role::Free;
  std::optional<std::size_t> part;
};

struct DiskLayout {
  std::int64_t sectors = 0;  // the scale: the whole disk, or as far as the table reaches
  bool sized = false;        // the disk's size is known: `sectors` is the whole disk
  bool gpt = false, hybrid = false;
  std::vector<Part> parts;  // the table's entries in their order, then the logical drives
  // Row one: the table's entries and the free gaps between them (from sector 1), by first sector.
  std::vector<Segment> disk;
  // Row two: within each extended entry, its logical drives and the free gaps between them.
  std::vector<Segment> extended;
};

// Disk 0 (inspect's "disk0") as rows of segments; nothing when the disk cannot be read or
// sector 0 holds no partition table.
std::optional<DiskLayout> DiskPicture(const Node& disk);

Role RoleOf(const Part& p);
// "0x07" -> "NTFS/exFAT"; empty for a type without a common name.
std::string TypeName(const std::string& hex);
// "partition 3 (entry 3)", "logical drive"
std::string PartName(const Part& p);
// The partition's Windows number as a picture writes it in its segment: "1", "ext", "?".
std::string NumberLabel(const Part& p);

}  // namespace dravik::cli
