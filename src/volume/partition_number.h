// The partition number of an MBR table entry, as Windows and Diskpart number partitions.
#pragma once

#include <optional>

#include "base/library.h"

namespace dravik::volume {

// Windows numbers the primaries in slot order without the empty slots and the extended
// container, then the logical drives, so table entry i is partition i + 1 only on the common
// layout. The number comes from the disk's drive layout (asked for again with more room while
// it does not fit): the entry that starts where table entry `index` starts (its first sector x
// 512) and has a number. Where no layout can be had at all, the four slots give it. Nothing
// when the entry is empty or a container, the MBR cannot be read, or the layout has no numbered
// entry starting there.
[[nodiscard]] std::optional<int> PartitionNumberOfEntry(Library& lib, int disk, int index);

}  // namespace dravik::volume
