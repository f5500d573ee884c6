#include "platform/win32/variant.h"

#include "platform/win32/wide.h"

namespace dravik::platform::win32 {

namespace {

std::vector<std::uint8_t> ByteArray(SAFEARRAY* array, std::uint32_t& unread) {
  std::vector<std::uint8_t> bytes;
  LONG lower = 0;
  LONG upper = -1;
  // SafeArrayGetElement takes one index per dimension and writes one element's size: only a
  // one-dimensional array of bytes can be read one LONG and one byte at a time.
  if (array == nullptr || SafeArrayGetDim(array) != 1 || SafeArrayGetElemsize(array) != 1 ||
      FAILED(SafeArrayGetLBound(array, 1, &lower)) || FAILED(SafeArrayGetUBound(array, 1, &upper)) ||
      upper < lower)
    return bytes;
  bytes.assign(static_cast<std::size_t>(upper - lower) + 1, 0);
  for (LONG i = lower; i <= upper; ++i) {
    std::uint8_t element = 0;
    if (SUCCEEDED(SafeArrayGetElement(array, &i, &element)))
      bytes[static_cast<std::size_t>(i - lower)] = element;
    else
      ++unread;
  }
  return bytes;
}

}  // namespace

Variant FromVariant(const VARIANT& value) {
  Variant out;
  out.vt = value.vt;
  switch (value.vt) {
    case VT_BSTR:
      out.text = FromWide(value.bstrVal, value.bstrVal == nullptr ? 0 : SysStringLen(value.bstrVal));
      break;
    case VT_ARRAY | VT_UI1:
      out.bytes = ByteArray(value.parray, out.unreadElements);
      break;
    case VT_I1: out.integer = value.cVal; break;
    case VT_UI1: out.integer = value.bVal; break;
    case VT_I2: out.integer = value.iVal; break;
    case VT_UI2: out.integer = value.uiVal; break;
    case VT_I4: out.integer = value.lVal; break;
    case VT_UI4: out.integer = value.ulVal; break;
    case VT_INT: out.integer = value.intVal; break;
    case VT_UINT: out.integer = value.uintVal; break;
    case VT_BOOL: out.integer = value.boolVal != VARIANT_FALSE ? 1 : 0; break;
    default: break;
  }
  return out;
}

}  // namespace dravik::platform::win32
