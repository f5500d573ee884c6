// CreatePartition: the Diskpart script that deletes and recreates, or only creates, the XPE
// partition, and the run of Diskpart on it.
#include <cstdint>

#include "disk/disk.h"
#include "base/run.h"
#include "base/text.h"
#include "volume/diskpart_script.h"
#include "volume/partition_number.h"
#include "volume/settings_file.h"
#include "volume/volume.h"

namespace dravik::volume {

using namespace platform::win;

namespace {

constexpr std::uint32_t kDiskpartWindowMs = 20000;
constexpr std::uint32_t kSettleMs = 15000;

// The offset of the new partition: the disk size minus the partition's size, both in MB. The
// difference wraps as a 32-bit int does, instead of overflowing.
int OffsetOf(int diskSize, int size) {
  return static_cast<int>(static_cast<std::uint32_t>(diskSize) - static_cast<std::uint32_t>(size));
}

struct Line {
  std::u16string_view format;
  std::u16string_view trace;
};

constexpr std::u16string_view kDeleteTrace = u"[Dravik] CreatePartition() Delete Command=%s";
constexpr std::u16string_view kCommandTrace = u"[Dravik] CreatePartition() Command=%s";

// Writes the lines of one layout into a created script, each traced after it is written; "X"
// goes into DrvLetter just before the letter line. False, with the script removed, when a line
// or the close failed.
bool WriteScript(Library& lib, DiskpartScript& script, int disk, int partition, int offset,
                 bool deleting, std::u16string& DrvLetter) {
  const auto write = [&](const std::u16string& text, std::u16string_view trace) {
    if (!script.writeLine(text)) return false;
    lib.TraceW(trace, {text});
    return true;
  };
  if (!write(FormatWide(u"select disk %d\n", {disk}, kMaxPath - 1), deleting ? kDeleteTrace : kCommandTrace))
    return false;
  if (deleting) {
    if (!write(FormatWide(u"select partition %d\n", {partition}, kMaxPath - 1), kDeleteTrace)) return false;
    if (!write(u"delete partition override noerr\n", kDeleteTrace)) return false;
  }
  if (!write(FormatWide(u"create partition primary offset = %d noerr\n", {offset}, kMaxPath - 1),
             kCommandTrace))
    return false;
  DrvLetter = std::u16string(kDefaultLetter);
  if (!write(FormatWide(u"assign letter = %s noerr\n", {DrvLetter}, kMaxPath - 1), kCommandTrace))
    return false;
  return script.close();
}

// Runs Diskpart on the script and waits for that one process, window after window, until it
// has ended: a second Diskpart on the same script would delete and create partitions at the
// same time as the first. A start or a wait that fails ends the waiting.
void RunDiskpart(Library& lib) {
  std::unique_ptr<platform::Process> diskpart;
  if (const auto program = SystemProgramPath(lib, u"Diskpart.exe"))
    diskpart = StartHidden(lib, *program, u"/s C:\\Partition.txt");
  for (;;) {
    const std::uint32_t wait = diskpart ? diskpart->wait(kDiskpartWindowMs) : kWaitFailed;
    lib.TraceW(u"[Dravik] CreatePartition() Execute create partition=%#08x", {wait});
    if (wait != kWaitTimeout) break;
  }
}

// What writing the scripts came to.
struct Scripts {
  bool written = false;
  bool attempted = false;  // a script was to be written
  bool settingsFound = false;
};

// Every entry that holds the settings file writes the script anew, so the last one counts.
// False where nothing may run: an entry that could not be looked at, or has no number.
bool WriteDeleteScripts(Library& lib, DiskpartScript& script, int Disk, int Size,
                        std::u16string& DrvLetter, Scripts& scripts) {
  for (int i = 0; i < 4; ++i) {
    const SettingsOnEntry settings =
        SettingsFileOnEntry(lib, Disk, i, u"[Dravik] CreatePartition() Delete Num=%d, Data=%s EmbSize=%d");
    if (settings.search == SettingsSearch::kCouldNotLook) {
      // Unread is not absent: the entry may well be the XPE partition.
      lib.TraceW(u"[Dravik] CreatePartition() Delete Num=%d Could not look: %s, End Failed", {i, settings.reason});
      return false;
    }
    if (settings.search != SettingsSearch::kFound) continue;
    scripts.settingsFound = true;
    // The number Windows and Diskpart give the partition, which is i + 1 only while no slot
    // before it is empty or an extended partition.
    const auto partition = PartitionNumberOfEntry(lib, Disk, i);
    if (!partition) {
      lib.TraceW(u"[Dravik] CreatePartition() Delete Num=%d No partition number, End Failed", {i});
      return false;
    }
    const int diskSize = disk::GetDiskSize(lib, Disk);
    if (diskSize == 0) continue;
    // Creating the script removes the one an earlier entry wrote.
    scripts.written = false;
    scripts.attempted = true;
    if (!script.create()) {
      lib.TraceW(u"[Dravik] CreatePartition() Delete Open C:\\Partition.txt Failed");
      continue;
    }
    scripts.written =
        WriteScript(lib, script, Disk, *partition, OffsetOf(diskSize, Size), true, DrvLetter);
  }
  return true;
}

}  // namespace

int CreatePartition(Library& lib, int Disk, int Type, int Offset, int Size,
                    std::u16string& DrvLetter) {
  lib.TraceW(u"[Dravik] CreatePartition() Disk=%d, Type=%d, Offset=%d, Size=%d, DrvLetter=%s",
             {Disk, Type, Offset, Size, DrvLetter});
  if (disk::RefuseGptDisk(lib, Disk, u"CreatePartition")) return 0;
  DiskpartScript script(lib);
  Scripts scripts;
  const std::u16string letterOnEntry = DrvLetter;

  if (!WriteDeleteScripts(lib, script, Disk, Size, DrvLetter, scripts)) {
    // Nothing is run and no script stays: going on would let the create-only script make a
    // second XPE partition beside one that holds the settings file.
    if (scripts.written) script.remove();
    DrvLetter = letterOnEntry;
    return 0;
  }

  // The create-only script is for a disk without the XPE partition: where a partition holds the
  // settings file but no script could be written for it (the disk size not learned), creating
  // one would put a second XPE partition beside it.
  if (!scripts.written && !scripts.settingsFound) {
    const int diskSize = disk::GetDiskSize(lib, Disk);
    if (diskSize != 0 && Type == 1 && Offset == 0 && Size > 0) {
      scripts.attempted = true;
      if (script.create())
        scripts.written = WriteScript(lib, script, Disk, 0, OffsetOf(diskSize, Size), false, DrvLetter);
    }
  }

  // A script that was to be written and is not (something in its place, a full volume): the
  // call did nothing, and says so.
  if (scripts.attempted && !scripts.written) {
    lib.TraceW(u"[Dravik] CreatePartition() C:\\Partition.txt not written, End Failed");
    DrvLetter = letterOnEntry;
    return 0;
  }

  // Diskpart runs only on a script this call wrote: never on one left behind or planted.
  if (scripts.written) {
    RunDiskpart(lib);
    script.remove();
    lib.os().system.sleep(kSettleMs);
  }
  return disk::GetXPE_Partition(lib, Disk);
}

}  // namespace dravik::volume
