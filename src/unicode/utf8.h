// UTF-8 <-> UTF-16, for the host build's file names and files and for the dravik command's
// terminal text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dravik::unicode {

// Invalid sequences and lone surrogates become U+FFFD.
[[nodiscard]] std::u16string Utf8ToWide(std::string_view text);
[[nodiscard]] std::string WideToUtf8(std::u16string_view text);
// Nothing when the bytes are not well-formed UTF-8.
[[nodiscard]] std::optional<std::u16string> StrictUtf8ToWide(std::string_view text);

}  // namespace dravik::unicode
