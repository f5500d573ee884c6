// A WMI property's VARIANT as the port's value; the one place that reads a SAFEARRAY.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include "platform/ports.h"

namespace dravik::platform::win32 {

// Text, bytes or an integer; any other type keeps only its tag. A byte array (VT_ARRAY |
// VT_UI1) gives its elements from its lower bound on; one that has not exactly one dimension or
// whose elements are not single bytes gives no bytes.
Variant FromVariant(const VARIANT& value);

}  // namespace dravik::platform::win32
