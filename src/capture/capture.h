// dravik capture: what the library reads on this machine, gathered read-only through the ports
// into the files of a machine folder that the host build replays. Nothing here writes to the
// machine; the command writes the folder on the support engineer's own disk.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/library.h"
#include "capture/machine_files.h"
#include "capture/recording_devices.h"

namespace dravik::capture {

inline constexpr char kDiskFile[] = "disks/PhysicalDrive0.vhd";
inline constexpr char kManifestFile[] = "capture.json";
// Beside a file's name: the file is on the machine but could not be read.
inline constexpr char kUnreadableSuffix[] = ".unreadable";
// Stands in the folder from its making until capture.json is written whole.
inline constexpr char kIncompleteMarker[] = "capture.incomplete";
inline constexpr char kIncompleteText[] =
    "dravik capture did not finish this folder: it stopped before it wrote capture.json.\r\n";

struct CaptureInfo {
  std::string version;  // the Dravik version that captured
  std::string time;     // when, in UTC (ISO 8601)
  std::string source;   // the machine it ran on, as the command names it
  bool keepPaths = false;  // the vendor library's full path, else its name only
};

struct MachineCapture {
  CaptureInfo info;
  // The folder's files by their '/'-separated path in it; capture.json is the last, as the
  // capture read it (Manifest() adds what writing the folder met).
  std::vector<std::pair<std::string, Bytes>> files;
  std::string steps;  // the manifest's "steps" list, its items as JSON text
  // Disk 0: whether it opened, its size when the geometry request or its end told it, and the
  // bytes the library read there, at their offsets (kDiskFile holds them, the rest a hole).
  bool diskOpened = false;
  std::optional<std::uint64_t> diskSize;
  DiskRanges disk;
  // "step: reason" for every step that failed, as capture.json lists them.
  std::vector<std::string> failures;
};

// Runs every step; a failed step is recorded and the others still run.
MachineCapture CaptureMachine(Library& lib, const CaptureInfo& info);

// A file of the folder that could not be written, with the system's reason.
struct WriteFailure {
  std::string file;
  std::string reason;
};

// capture.json: what the capture read, each file it could not write as a failed "write" step
// (also under "failures"), and "complete": true, since it is the last file written.
Bytes Manifest(const MachineCapture& c, const std::vector<WriteFailure>& unwritten);

}  // namespace dravik::capture
