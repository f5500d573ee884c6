// The raw NTFS reader's entry: one named file from the root directory of an NTFS partition,
// read from \\.\PhysicalDriveN without mounting the volume.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/library.h"
#include "base/result.h"
#include "platform/ports.h"

namespace dravik::ntfs {

// The file's bytes (the caller's from now on; an empty vector is a file of size 0), or why there
// are none. The error tells three outcomes apart: Error::absent() when the reader looked and the
// file is cleanly not there (an empty table entry, a partition whose boot sector was read and is
// not NTFS, an NTFS root without the name, or the name being a directory); any other code when
// it could not look (a read that failed or came back short, a geometry or form it does not
// handle, data that contradicts itself): then nobody knows whether the file is there. `name` is
// compared exactly, up to its first zero.
[[nodiscard]] Result<std::vector<std::uint8_t>> ReadRootFile(Library& library, int disk, int index,
                                                             std::string_view name);

// The same over a devices port and a positioning lookup of the caller's; `maxStreamBytes`
// bounds the whole-cluster buffer of any stream (below 4 GiB).
[[nodiscard]] Result<std::vector<std::uint8_t>> ReadRootFile(platform::Devices& devices,
                                                             PositioningLookup& positioning,
                                                             int disk, int index,
                                                             std::string_view name,
                                                             std::uint64_t maxStreamBytes = 0xFFFFFFFFu);

// ReadRootFile's bytes, or nothing whatever the reason.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> ReadNtfsFile(Library& library, int disk,
                                                                    int index, std::string_view name);
[[nodiscard]] std::optional<std::vector<std::uint8_t>> ReadNtfsFile(
    platform::Devices& devices, PositioningLookup& positioning, int disk, int index,
    std::string_view name, std::uint64_t maxStreamBytes = 0xFFFFFFFFu);

}  // namespace dravik::ntfs
