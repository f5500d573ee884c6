// The library object of the shipped library, and the exports of the OEM configuration file and
// the country abbreviation. Exports are thin: convert arguments, call the subsystem, copy texts
// into the caller's buffer with the documented bound, and let no exception out.
#include "dravik/dravik.h"
#include "exports/export_args.h"
#include "exports/instance.h"
#include "platform/native.h"
#include "sysinfo/country.h"
#include "sysinfo/oem_config.h"

namespace dravik::exports {

namespace {
// Built among the static initialisers, so the trace switch is read when the library loads. An
// object of the namespace rather than a function's static: the guard of a function's static
// makes the C++ runtime create a lock that no FreeLibrary gives back.
Library g_library(platform::NativePlatform());
[[maybe_unused]] const bool g_loaded = [] {
  platform::StoreModuleHandle(platform::NativeInitialModule());
  return true;
}();
}  // namespace

Library& Instance() { return g_library; }

}  // namespace dravik::exports

namespace dravik::platform {
void StoreModuleHandle(std::uintptr_t module) { exports::Instance().setModule(module); }
}  // namespace dravik::platform

using dravik::exports::CopyOut;
using dravik::exports::Guarded;
using dravik::exports::Instance;

extern "C" {

DRAVIK_API int DRAVIK_CALL IsBrymPlatform(void) {
  return Guarded(-1, [] { return dravik::sysinfo::IsBrymPlatform(Instance()); });
}

DRAVIK_API int DRAVIK_CALL IsCreateDesktopIcon(void) {
  return Guarded(-1, [] { return dravik::sysinfo::IsCreateDesktopIcon(Instance()); });
}

DRAVIK_API int DRAVIK_CALL GetCNBInstallType(void) {
  return Guarded(-1, [] { return dravik::sysinfo::GetCNBInstallType(Instance()); });
}

DRAVIK_API int DRAVIK_CALL GetBrandName(DRAVIK_WCHAR* pBrandName) {
  return Guarded(-1, [&] {
    if (pBrandName == nullptr) return -1;
    std::u16string brand;
    const int result = dravik::sysinfo::GetBrandName(Instance(), brand);
    if (result == 0) CopyOut(pBrandName, DRAVIK_BRAND_NAME_CHARS, brand);
    return result;
  });
}

DRAVIK_API int DRAVIK_CALL GetCountryAbbrName(char* pAbbrName) {
  return Guarded(1, [&] {
    if (pAbbrName == nullptr) return 1;
    const std::string code = dravik::sysinfo::GetCountryAbbrName(Instance());
    CopyOut(pAbbrName, DRAVIK_COUNTRY_ABBR_CHARS, code);
    return 1;
  });
}

}  // extern "C"
