// The exports of the disk and boot records: the boot partition switch, the boot manager
// installation and boot.ini.
#include <string>

#include "disk/disk.h"
#include "dravik/dravik.h"
#include "exports/export_args.h"
#include "exports/instance.h"

using dravik::exports::Guarded;
using dravik::exports::WideArgument;
using dravik::exports::Instance;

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
