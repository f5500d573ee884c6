// ShowKXDPartitionAndDelHiberFile and HideAndDismountKXDPartition: the XPE partition of disk 0
// given a drive letter, and taken out of use again.
#include <optional>

#include "disk/disk.h"
#include "base/run.h"
#include "base/text.h"
#include "volume/partition_number.h"
#include "volume/settings_file.h"
#include "volume/volume.h"

namespace dravik::volume {

using namespace platform::win;

namespace {

// The highest letter from Z down to C whose root is not in use; A and B are never given.
std::optional<char16_t> FreeLetter(Library& lib) {
  for (char16_t letter = u'Z'; letter >= u'C'; --letter) {
    if (lib.os().files.driveTypeW(FormatWide(u"%c:", {letter})) == kDriveNoRootDir) return letter;
  }
  return std::nullopt;
}

// Deletes a file in the root of the exposed partition when it is there.
void DeleteIfPresent(Library& lib, const std::u16string& root, std::u16string_view name) {
  const std::u16string path = FormatWide(u"%s\\%s", {root, name}, kMaxPath - 1);
  auto& files = lib.os().files;
  if (!files.existsW(path)) return;
  const int deleted = files.deleteW(path) ? 1 : 0;
  lib.TraceW(u"[Dravik] ShowKXDPartitionAndDelHiberFile() DeleteFile Success=%d File=%s",
             {deleted, path});
}

}  // namespace

int ShowKXDPartitionAndDelHiberFile(Library& lib, std::u16string& pDriveLetter) {
  lib.TraceW(u"[Dravik] ShowKXDPartitionAndDelHiberFile() pDriveLetter=%s", {pDriveLetter});
  pDriveLetter.clear();

  // Never a tool path from an empty directory: that would run "\Letrim.exe" from the root of
  // the current drive.
  const auto tool = ToolPath(lib, u"Letrim.exe");
  if (!tool || !lib.os().files.existsW(*tool)) return 0;
  if (disk::RefuseGptDisk(lib, 0, u"ShowKXDPartitionAndDelHiberFile")) return 0;

  // The first entry that holds the settings file, with the number Windows gives its partition.
  // An entry before it that could not be looked at may be the XPE partition: nothing runs.
  std::optional<int> partition;
  for (int i = 0; i < 4 && !partition; ++i) {
    const SettingsOnEntry settings =
        SettingsFileOnEntry(lib, 0, i, u"[Dravik] ShowKXDPartitionAndDelHiberFile() Num=%d, Data=%s Size=%d");
    if (settings.search == SettingsSearch::kCouldNotLook) {
      lib.TraceW(u"[Dravik] ShowKXDPartitionAndDelHiberFile() Num=%d Could not look: %s", {i, settings.reason});
      return 0;
    }
    if (settings.search == SettingsSearch::kFound) partition = PartitionNumberOfEntry(lib, 0, i);
  }
  if (!partition) {
    lib.TraceW(u"[Dravik] XPE partition is not exist()");
    return 0;
  }
  lib.TraceW(u"[Dravik] XPE partition is exist() = %d", {*partition});

  // A letter in use is never bound again: without a free one nothing runs.
  const auto letter = FreeLetter(lib);
  if (!letter) return 0;
  const std::u16string root = FormatWide(u"%c:", {*letter});
  const std::u16string arguments =
      FormatWide(u"%s \\device\\harddisk0\\partition%d", {root, *partition}, kMaxPath - 1);
  lib.TraceW(u"[Dravik] ShowKXDPartitionAndDelHiberFile() File=%s, Param=%s", {*tool, arguments});
  if (!RunAndWait(lib, *tool, arguments, kInfinite).launched) return 0;

  DeleteIfPresent(lib, root, u"hiberfil.sys");
  DeleteIfPresent(lib, root, u"pagefile.sys");
  pDriveLetter = std::u16string(1, *letter);
  return 1;
}

int HideAndDismountKXDPartition(Library& lib, std::u16string_view pLetter) {
  lib.TraceW(u"[Dravik] HideAndDismountKXDPartition() pLetter=%s", {pLetter});
  // Refused before UnMount runs anything: the number it would answer names no MBR slot.
  const int result = !disk::RefuseGptDisk(lib, 0, u"HideAndDismountKXDPartition") && UnMount(lib, 0, pLetter) != 0
                         ? disk::GetXPE_Partition(lib, 0)
                         : 0;
  lib.TraceW(u"[Dravik] HideAndDismountKXDPartition() nRet=%d", {result});
  return result;
}

}  // namespace dravik::volume
