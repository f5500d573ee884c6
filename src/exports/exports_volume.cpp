// The exports of partition provisioning and volume control: the XPE partition made anew,
// exposed and hidden, volumes formatted and dismounted, directory trees deleted.
#include <algorithm>
#include <string>

#include "dravik/dravik.h"
#include "exports/export_args.h"
#include "exports/instance.h"
#include "volume/volume.h"

using dravik::exports::Guarded;
using dravik::exports::WideArgument;
using dravik::exports::Instance;

namespace {

// A letter buffer of DRAVIK_LETTER_CHARS: the text, cut to fit, and its terminator.
void CopyLetter(DRAVIK_WCHAR* out, const std::u16string& text) {
  const std::size_t n = std::min<std::size_t>(text.size(), DRAVIK_LETTER_CHARS - 1);
  std::copy_n(text.begin(), n, out);
  out[n] = 0;
}

}  // namespace

extern "C" {

DRAVIK_API int DRAVIK_CALL CreatePartition(int Disk, int Type, int Offset, int Size,
                                           DRAVIK_WCHAR* DrvLetter) {
  return Guarded(0, [&] {
    if (DrvLetter == nullptr) return 0;
    std::u16string letter = WideArgument(DrvLetter);
    const std::u16string before = letter;
    const int result = dravik::volume::CreatePartition(Instance(), Disk, Type, Offset, Size, letter);
    if (letter != before) CopyLetter(DrvLetter, letter);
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
    CopyLetter(pDriveLetter, letter);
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
