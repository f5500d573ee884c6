// A WMI query made in the test program itself, so that what the library answers from Wine's
// WMI is held to Wine's own values, never to constants.
#pragma once

#include <windows.h>
#include <oleauto.h>
#include <wbemcli.h>

#include <string>
#include <vector>

namespace wmi {

// One property of every instance of a WMI query, as the library's own sequence meets them:
// the values up to the first that is not of type `vt`.
struct WmiValues {
  bool ran = false;
  std::vector<std::wstring> texts;             // VT_BSTR
  std::vector<std::vector<BYTE>> arrays;       // VT_ARRAY | VT_UI1
  std::vector<int> majors, minors;             // MSSmBios_RawSMBiosTables versions
  std::vector<VARTYPE> types;                  // each instance's property type (VT_ILLEGAL: no Get)
};

template <class T>
inline void Release(T*& p) {
  if (p != nullptr) p->Release();
  p = nullptr;
}

inline int IntProperty(IWbemClassObject* object, const wchar_t* name) {
  VARIANT v;
  VariantInit(&v);
  int value = 0;
  if (SUCCEEDED(object->Get(name, 0, &v, nullptr, nullptr)) &&
      SUCCEEDED(VariantChangeType(&v, &v, 0, VT_I4)))
    value = v.lVal;
  VariantClear(&v);
  return value;
}

inline WmiValues Query(const wchar_t* nameSpace, const wchar_t* query, const wchar_t* property, VARTYPE vt) {
  WmiValues out;
  if (FAILED(CoInitialize(nullptr))) return out;
  IWbemLocator* locator = nullptr;
  IWbemServices* services = nullptr;
  IEnumWbemClassObject* enumerator = nullptr;
  BSTR ns = SysAllocString(nameSpace);
  BSTR wql = SysAllocString(L"WQL");
  BSTR text = SysAllocString(query);
  if (SUCCEEDED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                 reinterpret_cast<void**>(&locator))) &&
      SUCCEEDED(locator->ConnectServer(ns, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services)) &&
      SUCCEEDED(CoSetProxyBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                                  RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr,
                                  EOAC_NONE)) &&
      SUCCEEDED(services->ExecQuery(wql, text, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY,
                                    nullptr, &enumerator))) {
    out.ran = true;
    for (;;) {
      IWbemClassObject* object = nullptr;
      ULONG returned = 0;
      enumerator->Next(static_cast<LONG>(WBEM_INFINITE), 1, &object, &returned);
      if (returned == 0 || object == nullptr) break;
      VARIANT v;
      VariantInit(&v);
      if (vt == (VT_ARRAY | VT_UI1)) {
        out.majors.push_back(IntProperty(object, L"SmbiosMajorVersion"));
        out.minors.push_back(IntProperty(object, L"SmbiosMinorVersion"));
      }
      const bool read = SUCCEEDED(object->Get(property, 0, &v, nullptr, nullptr));
      out.types.push_back(read ? v.vt : static_cast<VARTYPE>(VT_ILLEGAL));
      const bool got = read && v.vt == vt;
      if (got && vt == VT_BSTR) out.texts.emplace_back(v.bstrVal, SysStringLen(v.bstrVal));
      if (got && vt == (VT_ARRAY | VT_UI1)) {
        const BYTE* data = static_cast<const BYTE*>(v.parray->pvData);
        out.arrays.emplace_back(data, data + v.parray->rgsabound[0].cElements);
      }
      VariantClear(&v);
      object->Release();
      if (!got) break;
    }
  }
  Release(enumerator);
  Release(services);
  Release(locator);
  SysFreeString(ns);
  SysFreeString(wql);
  SysFreeString(text);
  CoUninitialize();
  return out;
}

}  // namespace wmi
