// Partition tables for tests and fuzz seeds, written through the one MBR declaration so that a
// test disk and the code under test cannot disagree on where a field lies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "bytes/mbr.h"

namespace dravik::testing {

// Entry `slot` of the table in sector `sector` of `disk`, and that sector's boot signature.
void PutPartitionEntry(std::span<std::uint8_t> disk, std::size_t sector, std::size_t slot,
                       const mbr::TableEntry& entry);

// A zero-filled disk of `bytes` bytes whose sector 0 holds `entries` from slot 0 and the boot
// signature (also when there is no entry).
std::vector<std::uint8_t> MbrDisk(std::size_t bytes, std::span<const mbr::TableEntry> entries);

}  // namespace dravik::testing
