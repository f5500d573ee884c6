// The ini corpus's text files for the Windows ring: the shared reader (tests/support/
// corpus_text.h) with the texts as Windows' wide strings.
#pragma once

#include <string>

#include "corpus_text.h"

using dravik::testing::FromHex;
using dravik::testing::Lines;
using dravik::testing::Split;
using dravik::testing::Unescaped;

// wchar_t is UTF-16 on Windows: the same code units as char16_t.
inline std::wstring FromUtf8(const std::string& text) {
  const std::u16string wide = dravik::testing::Utf16(text);
  return std::wstring(wide.begin(), wide.end());
}

inline std::string Utf8Hex(const std::wstring& text) {
  return dravik::testing::Utf8Hex(std::u16string(text.begin(), text.end()));
}

inline std::wstring FromUtf8Hex(const std::string& hex) { return FromUtf8(FromHex(hex)); }
