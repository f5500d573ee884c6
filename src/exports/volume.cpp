// The exports of partition provisioning and volume control: the XPE partition made anew,
// exposed and hidden, volumes formatted and dismounted, directory trees deleted.
#include <string>

#include "dravik/dravik.h"
#include "exports/export_args.h"
#include "exports/instance.h"
#include "volume/volume.h"

using dravik::exports::CopyOut;
using dravik::exports::Guarded;
using dravik::exports::WideArgument;
using dravik::exports::Instance;

extern "C" {

DRAVIK_API int DRAVIK_CALL CreatePartition(int Disk, int Type, int Offset, int Size,
                                           DRAVIK_WCHAR* DrvLetter) {
  return Guarded(0, [&] {
    if (DrvLetter == nullptr) return 0;
    std::u16string letter = WideArgument(DrvLetter);
    const std::u16string before = letter;
    const int result = dravik::volume::CreatePartition(Instance(), Disk, Type, Offset, Size, letter);
    if (letter != before) CopyOut(DrvLetter, DRAVIK_LETTER_CHARS, letter);
    return result;
  });
}

DRAVIK_API int DRAVIK_CALL UnMount(int Disc, const DRAVIK_WCHAR* DrvLetter) {
  return Guarded(0, [&] {
    if (DrvLetter == nullptr) return 0;
    return dravik::volume::UnMount(Instance(), Disc, WideArgument(DrvLetter));
  });
}

DRAVIK_API int DRAVIK_CALL Format(const DRAVIK_WCHAR* DrvLetter, int Detail) {
  return Guarded(0, [&] {
    if (DrvLetter == nullptr) return 0;
    return dravik::volume::Format(Instance(), WideArgument(DrvLetter), Detail);
  });
}

DRAVIK_API int DRAVIK_CALL RecursiveDelDir(const char* Path, int DelTop) {
  return Guarded(0, [&] {
    if (Path == nullptr) return 0;
    return dravik::volume::RecursiveDelDir(Instance(), Path, DelTop);
  });
}

DRAVIK_API int DRAVIK_CALL ShowKXDPartitionAndDelHiberFile(DRAVIK_WCHAR* pDriveLetter) {
  return Guarded(0, [&] {
    if (pDriveLetter == nullptr) return 0;
    std::u16string letter = WideArgument(pDriveLetter);
    pDriveLetter[0] = 0;  // emptied at once, whatever follows
    const int result = dravik::volume::ShowKXDPartitionAndDelHiberFile(Instance(), letter);
    CopyOut(pDriveLetter, DRAVIK_LETTER_CHARS, letter);
    return result;
  });
}

DRAVIK_API int DRAVIK_CALL HideAndDismountKXDPartition(const DRAVIK_WCHAR* pLetter) {
  return Guarded(0, [&] {
    if (pLetter == nullptr) return 0;
    return dravik::volume::HideAndDismountKXDPartition(Instance(), WideArgument(pLetter));
  });
}

}  // extern "C"
