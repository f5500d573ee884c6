// The partition number of an MBR table entry, as Windows and Diskpart number partitions.
#pragma once

#include <optional>

#include "base/library.h"

namespace dravik::volume {

// Windows numbers the primaries in slot order without the empty slots and the extended
// container, then the logical drives, so table entry i is partition i + 1 only on the common
// layout. The number comes from the disk's drive layout: the entry that starts where table entry
// `index` starts (its first sector x 512) and has a number. Nothing when the entry is empty, the
// MBR or the layout cannot be read, or no numbered layout entry starts there.
std::optional<int> PartitionNumberOfEntry(Library& lib, int disc, int index);

}  // namespace dravik::volume
