// The Windows adapter's reading of a WMI property (src/platform/win32/variant.cpp) on VARIANTs
// built here with oleaut32, as WMI could hand them over: the SMBIOS table must come out as the
// array's bytes in order, and anything that is not a one-dimensional byte array as no bytes.
#include <windows.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/variant.h"

namespace {

using dravik::platform::win32::FromVariant;

// A SAFEARRAY of `vt` elements with the bounds given, each element set to its position's
// number plus 1; held in `out` as VT_ARRAY | `label`.
void MakeArray(VARIANT& out, VARTYPE vt, VARTYPE label, std::vector<SAFEARRAYBOUND> bounds) {
  VariantInit(&out);
  SAFEARRAY* array = SafeArrayCreate(vt, static_cast<UINT>(bounds.size()), bounds.data());
  ASSERT_NE(array, nullptr);
  ULONG total = 1;
  for (const auto& b : bounds) total *= b.cElements;
  void* data = nullptr;
  ASSERT_TRUE(SUCCEEDED(SafeArrayAccessData(array, &data)));
  for (ULONG i = 0; i < total; ++i) {
    if (vt == VT_UI1) static_cast<BYTE*>(data)[i] = static_cast<BYTE>(0xF0 + i);
    else static_cast<LONG*>(data)[i] = static_cast<LONG>(0x11223344 + i);
  }
  SafeArrayUnaccessData(array);
  out.vt = static_cast<VARTYPE>(VT_ARRAY | label);
  out.parray = array;
}

TEST(WmiVariant, OnlyAOneDimensionalByteArrayGivesBytes) {
  struct Case {
    const char* name;
    VARTYPE vt;     // element type (VT_EMPTY, VT_NULL: no array)
    VARTYPE label;  // what the VARIANT says the elements are
    std::vector<SAFEARRAYBOUND> bounds;
    std::vector<std::uint8_t> bytes;
  };
  const std::vector<Case> cases = {
      {"VT_UI1 with data", VT_UI1, VT_UI1, {{4, 0}}, {0xF0, 0xF1, 0xF2, 0xF3}},
      {"VT_UI1 empty", VT_UI1, VT_UI1, {{0, 0}}, {}},
      {"lower bound 5", VT_UI1, VT_UI1, {{3, 5}}, {0xF0, 0xF1, 0xF2}},
      {"two dimensions", VT_UI1, VT_UI1, {{2, 0}, {3, 0}}, {}},
      {"VT_I4 array", VT_I4, VT_I4, {{3, 0}}, {}},
      {"VT_I4 elements labelled VT_UI1", VT_I4, VT_UI1, {{3, 0}}, {}},
      {"VT_NULL", VT_NULL, VT_NULL, {}, {}},
      {"VT_EMPTY", VT_EMPTY, VT_EMPTY, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VARIANT v;
    VariantInit(&v);
    if (c.bounds.empty()) {
      v.vt = c.vt;
    } else {
      MakeArray(v, c.vt, c.label, c.bounds);
    }
    const dravik::platform::Variant got = FromVariant(v);
    EXPECT_EQ(got.vt, v.vt);
    EXPECT_EQ(got.bytes, c.bytes);
    EXPECT_EQ(got.unreadElements, 0u);
    // A mislabelled array is cleared as what it really holds.
    if (!c.bounds.empty()) v.vt = static_cast<VARTYPE>(VT_ARRAY | c.vt);
    EXPECT_TRUE(SUCCEEDED(VariantClear(&v)));
  }
}

}  // namespace
