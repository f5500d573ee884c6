// Text conversions of the simulation's pure layer: Windows-1252 where a file carries no code page
// of its own (a REGEDIT4 registry); the machine's ANSI code page is platform/host/code_page.h.
// File names on the host are UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "unicode/utf8.h"

namespace dravik::platform::host {

// Windows-1252 <-> UTF-16. The five undefined bytes (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the
// control characters of the same value, as MultiByteToWideChar does; characters without a
// byte become '?', as WideCharToMultiByte's default character.
[[nodiscard]] std::u16string Cp1252ToWide(std::string_view text);
[[nodiscard]] std::string WideToCp1252(std::u16string_view text);

using unicode::StrictUtf8ToWide;
using unicode::Utf8ToWide;
using unicode::WideToUtf8;

// UTF-16LE bytes (no byte-order mark) to text; an odd last byte is dropped.
[[nodiscard]] std::u16string Utf16LeToWide(std::span<const std::uint8_t> bytes);

// Simple case folding for names compared without regard to case: ASCII and Latin-1 letters.
[[nodiscard]] char16_t FoldChar(char16_t c);
[[nodiscard]] std::u16string Fold(std::u16string_view text);
[[nodiscard]] bool EqualsFolded(std::u16string_view a, std::u16string_view b);

}  // namespace dravik::platform::host
