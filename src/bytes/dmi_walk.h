// The structure walk of an SMBIOS table as dmidecode makes it, so that what is written for it
// and what is said about it agree with what dmidecode decodes: structures are taken while one
// is wanted (`limit` of them, any number for 0) and a header fits the table; the End-of-Table
// structure ends the walk only when asked (dmidecode stops there for SMBIOS 3, not for 2.x);
// one whose formatted length is below 4 breaks the table; one without its double zero inside
// the table is decoded truncated and ends the walk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace dravik::bytes {

struct DmiWalk {
  std::size_t decoded = 0;
  std::size_t occupied = 0;  // bytes the decoded structures take, as dmidecode counts them
  bool broken = false;       // a formatted length below 4 stopped the walk
  std::uint8_t brokenLength = 0;
  std::size_t largest = 0;   // the longest structure, strings included
};

inline DmiWalk WalkDmiTable(std::span<const std::uint8_t> table, std::size_t limit, bool stopAtEnd) {
  DmiWalk w;
  std::size_t at = 0;
  while ((limit == 0 || w.decoded < limit) && at + 4 <= table.size()) {
    const std::uint8_t type = table[at];
    const std::uint8_t formatted = table[at + 1];
    if (formatted < 4) {
      w.broken = true;
      w.brokenLength = formatted;
      break;
    }
    std::size_t next = at + formatted;
    while (next + 1 < table.size() && !(table[next] == 0 && table[next + 1] == 0)) ++next;
    next += 2;
    ++w.decoded;
    if (next - at > w.largest) w.largest = next - at;
    at = next;
    if (at > table.size() || (stopAtEnd && type == 127)) break;
  }
  w.occupied = at;
  return w;
}

}  // namespace dravik::bytes
