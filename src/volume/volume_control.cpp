// UnMount and Format: a volume named by its drive letter.
#include "base/run.h"
#include "base/text.h"
#include "volume/letters.h"
#include "volume/volume.h"

namespace dravik::volume {

using namespace platform::win;

int UnMount(Library& lib, int disk, std::u16string_view DrvLetter) {
  lib.TraceW(u"[Dravik] UnMount() Disc=%d, DrvLetter=%s", {disk, DrvLetter});
  // The letter goes into a device path and two command lines: anything but one letter is
  // refused before a volume is opened or a program runs.
  if (!IsSingleLetter(DrvLetter)) {
    lib.TraceW(u"[Dravik] UnMount() Open volume failed %s", {DrvLetter});
    return 0;
  }
  {
    auto volume = lib.os().devices.openW(FormatWide(u"\\\\.\\%s:", {DrvLetter}), kGenericRead,
                                         kFileShareRead | kFileShareWrite, kFileFlagNoBuffering);
    if (!volume) {
      lib.TraceW(u"[Dravik] UnMount() Open volume failed %s", {DrvLetter});
      return 0;
    }
    // Each control code only after the one before succeeded; the call goes on in every case.
    if (!volume->lockVolume()) {
      lib.TraceW(u"[Dravik] UnMount() Lock volume failed %s", {DrvLetter});
    } else if (!volume->dismountVolume()) {
      lib.TraceW(u"[Dravik] UnMount() Dismount volume failed %s", {DrvLetter});
    } else if (!volume->unlockVolume()) {
      lib.TraceW(u"[Dravik] UnMount() Unlock volume failed %s", {DrvLetter});
    }
  }  // the volume handle is closed before the disk checker runs

  const std::u16string checkArgs = FormatWide(u"/X /F %s:", {DrvLetter}, kMaxPath - 1);
  if (const auto checker = SystemProgramPath(lib, u"Chkdsk.exe")) {
    lib.TraceW(u"[Dravik] UnMount() File=%s, Param=%s", {*checker, checkArgs});
    RunAndWait(lib, *checker, checkArgs, kInfinite);
  }

  // Never a tool path from an empty directory: that would run "\Letrim.exe" from the root of
  // the current drive.
  const auto tool = ToolPath(lib, u"Letrim.exe");
  if (!tool || !lib.os().files.existsW(*tool)) return 0;
  const std::u16string toolArgs = FormatWide(u"-r %s:", {DrvLetter}, kMaxPath - 1);
  lib.TraceW(u"[Dravik] UnMount() File=%s, Param=%s", {*tool, toolArgs});
  if (!RunAndWait(lib, *tool, toolArgs, kInfinite).launched) return 0;
  lib.TraceW(u"[Dravik] UnMount() Finish");
  return 1;
}

int Format(Library& lib, std::u16string_view DrvLetter, int Detail) {
  lib.TraceW(u"[Dravik] Format() DrvLetter=%s, Detail=%d", {DrvLetter, Detail});
  // Only the first character names the drive, so "X:" and "X:\" work as "X" does; it must be
  // a letter, or format.com would be handed something else to format.
  if (DrvLetter.empty() || !IsDriveLetter(DrvLetter[0])) return 0;
  const std::u16string drive = std::u16string(1, DrvLetter[0]) + u":";
  const std::u16string_view quick = Detail == 0 ? u"/q" : u"";
  const std::u16string command = FormatWide(u"%s /FS:NTFS /y %s", {drive, quick}, kMaxPath - 1);
  lib.TraceW(u"[Dravik] Format() Command=%s", {command});
  bool launched = false;
  if (const auto program = SystemProgramPath(lib, u"format.com"))
    launched = RunAndWait(lib, *program, command, kInfinite).launched;
  lib.TraceW(u"[Dravik] Format() End");
  return launched ? 1 : 0;
}

}  // namespace dravik::volume
