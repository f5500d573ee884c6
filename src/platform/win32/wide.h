// UTF-16 strings across the port boundary: std::u16string here, wchar_t on Windows. Both are
// 16-bit UTF-16 code units on this target, so one reinterpretation is all it takes.
#pragma once

#include <cwchar>
#include <string>
#include <string_view>

namespace dravik::platform::win32 {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "wchar_t must be UTF-16 on Windows");

inline const wchar_t* Wide(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

inline std::u16string FromWide(const wchar_t* text, std::size_t length) {
  return std::u16string(reinterpret_cast<const char16_t*>(text), length);
}

inline std::u16string FromWide(const wchar_t* text) {
  return text == nullptr ? std::u16string() : FromWide(text, std::wcslen(text));
}

}  // namespace dravik::platform::win32
