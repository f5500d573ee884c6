// The exports of the machine's own settings: the OEM configuration file, the user's country,
// and the model and platform (registry overrides, then WMI). Exports are thin: convert
// arguments, call the subsystem, copy texts into the caller's buffer with the documented bound,
// and let no exception out.
#include <optional>
#include <string>

#include "dravik/dravik.h"
#include "exports/export_args.h"
#include "exports/instance.h"
#include "sysinfo/country.h"
#include "sysinfo/model.h"
#include "sysinfo/oem_config.h"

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

DRAVIK_API int DRAVIK_CALL GetKXModel(void) {
  return Guarded(0, [] { return dravik::sysinfo::GetKXModel(Instance()); });
}

DRAVIK_API int DRAVIK_CALL GetKXPlatform(char* pPlatform) {
  return Guarded(0, [&] {
    if (pPlatform == nullptr) return 0;
    std::optional<std::string> text;
    const int result = dravik::sysinfo::GetKXPlatform(Instance(), text);
    if (text) CopyOut(pPlatform, DRAVIK_PLATFORM_CHARS, *text);
    return result;
  });
}

}  // extern "C"
