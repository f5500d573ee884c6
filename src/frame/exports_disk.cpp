// The exports of the disk and boot records: the boot partition switch, the boot manager
// installation and boot.ini.
#include <string>

#include "disk/disk.h"
#include "dravik/dravik.h"
#include "frame/instance.h"

using dravik::frame::Guarded;
using dravik::frame::Instance;

namespace {
std::u16string WideArgument(const DRAVIK_WCHAR* text) {
  std::u16string out;
  if (text == nullptr) return u"(null)";
  for (; *text != 0; ++text) out.push_back(static_cast<char16_t>(*text));
  return out;
}
}  // namespace

extern "C" {

DRAVIK_API int DRAVIK_CALL SetBootPartition(unsigned int Partition) {
  return Guarded(0, [&] { return dravik::disk::SetBootPartition(Instance(), Partition); });
}

DRAVIK_API int DRAVIK_CALL SetMBR(int Disc, const DRAVIK_WCHAR* ModelName, int First, int Second) {
  return Guarded(0, [&] {
    return dravik::disk::SetMBR(Instance(), Disc, WideArgument(ModelName), First, Second);
  });
}

DRAVIK_API int DRAVIK_CALL ChangeBootIni(const char* Path, int Partition) {
  return Guarded(0, [&] { return dravik::disk::ChangeBootIni(Instance(), Path, Partition); });
}

}  // extern "C"
