// UTF-8 <-> UTF-16, for the host build's file names and files and for the dravik command's
// terminal text; UTF-16 text as the little-endian bytes Windows keeps it in (registry values,
// .reg and wmi.ini files).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dravik::unicode {

// Invalid sequences and lone surrogates become U+FFFD.
[[nodiscard]] std::u16string Utf8ToWide(std::string_view text);
[[nodiscard]] std::string WideToUtf8(std::u16string_view text);
// Nothing when the bytes are not well-formed UTF-8.
[[nodiscard]] std::optional<std::u16string> StrictUtf8ToWide(std::string_view text);

// Each UTF-16 unit as two bytes, low byte first; with `terminate` a NUL unit after them.
[[nodiscard]] std::vector<std::uint8_t> Utf16LeBytes(std::u16string_view text, bool terminate = false);

}  // namespace dravik::unicode
