// The exports of the SMBIOS table (OEM record, OEM strings, identity fields) and of the machine
// model and platform.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "dravik/dravik.h"
#include "exports/instance.h"
#include "smbios/identity.h"
#include "smbios/oem_record.h"
#include "sysinfo/model.h"

using dravik::exports::Guarded;
using dravik::exports::Instance;

namespace {

// Copies at most `capacity` - 1 characters and the terminator.
void CopyOut(DRAVIK_WCHAR* out, const std::u16string& text, std::size_t capacity) {
  const std::size_t n = std::min(text.size(), capacity - 1);
  std::copy_n(text.begin(), n, out);
  out[n] = 0;
}

template <class Query>
int WideAnswer(DRAVIK_WCHAR* out, std::size_t capacity, Query&& query) {
  return Guarded(-1, [&] {
    if (out == nullptr) return -1;
    std::u16string text;
    const int result = query(Instance(), text);
    if (result == 1) CopyOut(out, text, capacity);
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
    if (result == 1) {
      // A bounded copy of two: no terminator once both characters are there.
      pCountryCode[0] = code.empty() ? 0 : code[0];
      pCountryCode[1] = code.size() < 2 ? 0 : code[1];
    }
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

DRAVIK_API int DRAVIK_CALL GetKXModel(void) {
  return Guarded(0, [] { return dravik::sysinfo::GetKXModel(Instance()); });
}

DRAVIK_API int DRAVIK_CALL GetKXPlatform(char* pPlatform) {
  return Guarded(0, [&] {
    if (pPlatform == nullptr) return 0;
    std::optional<std::string> text;
    const int result = dravik::sysinfo::GetKXPlatform(Instance(), text);
    if (text) {
      const std::size_t n = std::min(text->size(), std::size_t{DRAVIK_PLATFORM_CHARS} - 1);
      std::memcpy(pPlatform, text->data(), n);
      pPlatform[n] = '\0';
    }
    return result;
  });
}

}  // extern "C"
