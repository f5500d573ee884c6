// The exports of the vendor DMI options: CPC version, TV output standard and burner type.
#include "dmi/cpc_options.h"
#include "dravik/dravik.h"
#include "exports/instance.h"

using dravik::exports::Guarded;
using dravik::exports::Instance;

extern "C" {

DRAVIK_API int DRAVIK_CALL GetCPCVersion(void) {
  return Guarded(-1, [] { return dravik::dmi::GetCPCVersion(Instance()); });
}

DRAVIK_API int DRAVIK_CALL GetCPCTVOut(void) {
  return Guarded(-1, [] { return dravik::dmi::GetCPCTVOut(Instance()); });
}

DRAVIK_API int DRAVIK_CALL GetBurnerType(void) {
  return Guarded(-1, [] { return dravik::dmi::GetBurnerType(Instance()); });
}

}  // extern "C"
