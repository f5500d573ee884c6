// The exports of partition provisioning and volume control: formatting and dismounting volumes
// and deleting directory trees.
#include <string>

#include "dravik/dravik.h"
#include "frame/instance.h"
#include "volume/volume.h"

using dravik::frame::Guarded;
using dravik::frame::Instance;

namespace {

// A caller's terminated wide string.
std::u16string WideArgument(const DRAVIK_WCHAR* text) {
  std::u16string out;
  for (; *text != 0; ++text) out.push_back(static_cast<char16_t>(*text));
  return out;
}

}  // namespace

extern "C" {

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

}  // extern "C"
