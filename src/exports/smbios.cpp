// The exports of the SMBIOS table: the OEM record, the OEM strings and the identity fields.
#include <string>

#include "dravik/dravik.h"
#include "exports/export_args.h"
#include "exports/instance.h"
#include "smbios/identity.h"
#include "smbios/oem_record.h"

using dravik::exports::CopyOut;
using dravik::exports::Guarded;
using dravik::exports::Terminator;
using dravik::exports::Instance;

namespace {

template <class Query>
int WideAnswer(DRAVIK_WCHAR* out, std::size_t capacity, Query&& query) {
  return Guarded(-1, [&] {
    if (out == nullptr) return -1;
    std::u16string text;
    const int result = query(Instance(), text);
    if (result == 1) CopyOut(out, capacity, text);
    return result;
  });
}

}  // namespace

extern "C" {

DRAVIK_API int DRAVIK_CALL GetNPCVersion(void) {
  return Guarded(-1, [] { return dravik::smbios::GetNPCVersion(Instance()); });
}

DRAVIK_API int DRAVIK_CALL GetODDConfig(void) {
  return Guarded(-1, [] { return dravik::smbios::GetODDConfig(Instance()); });
}

// Dravik.dll exports this one only under its decorated name, through the .def alias.
DRAVIK_API int DRAVIK_CALL GetCPCVersionFromBios(void) {
  return Guarded(-1, [] { return dravik::smbios::GetCPCVersionFromBios(Instance()); });
}

DRAVIK_API int DRAVIK_CALL GetUUID(DRAVIK_WCHAR* pUUID) {
  return WideAnswer(pUUID, DRAVIK_UUID_CHARS, dravik::smbios::GetUUID);
}

DRAVIK_API int DRAVIK_CALL GetCountryCode(DRAVIK_WCHAR* pCountryCode) {
  return Guarded(-1, [&] {
    if (pCountryCode == nullptr) return -1;
    std::u16string code;
    const int result = dravik::smbios::GetCountryCode(Instance(), code);
    if (result == 1) CopyOut(pCountryCode, DRAVIK_COUNTRY_CODE_CHARS, code, Terminator::WhenShort);
    return result;
  });
}

DRAVIK_API int DRAVIK_CALL GetDate(DRAVIK_WCHAR* pDate) {
  return WideAnswer(pDate, DRAVIK_DATE_CHARS, dravik::smbios::GetDate);
}

DRAVIK_API int DRAVIK_CALL GetRawData(DRAVIK_WCHAR* pRawData) {
  return WideAnswer(pRawData, DRAVIK_RAW_DATA_CHARS, dravik::smbios::GetRawData);
}

DRAVIK_API int DRAVIK_CALL GetInstallLabelPrint(void) {
  return Guarded(-1, [] { return dravik::smbios::GetInstallLabelPrint(Instance()); });
}

}  // extern "C"
