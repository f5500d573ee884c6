// The raw NTFS reader's entry: one named file from the root directory of an NTFS partition,
// read from \\.\PhysicalDriveN without mounting the volume.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/library.h"
#include "platform/ports.h"

namespace dravik::ntfs {

// The file's bytes (the caller's from now on), or nothing when the read fails: no such disk or
// entry, not NTFS, the name not in the root directory, no data, or data the reader cannot take.
// An empty vector is a file of size 0. `name` is compared exactly, up to its first zero.
std::optional<std::vector<std::uint8_t>> ReadNtfsFile(Library& library, int disk, int index,
                                                      std::string_view name);

// The same over a devices port and a positioning lookup of the caller's; `maxStreamBytes`
// bounds the whole-cluster buffer of any stream (below 4 GiB).
std::optional<std::vector<std::uint8_t>> ReadNtfsFile(platform::Devices& devices,
                                                      PositioningLookup& positioning, int disk,
                                                      int index, std::string_view name,
                                                      std::uint64_t maxStreamBytes = 0xFFFFFFFFu);

}  // namespace dravik::ntfs
