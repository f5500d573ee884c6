// UTF-8 for the terminal, UTF-16 for the library, and the escaped form the command prints.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dravik::cli {

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
// A buffer up to its first NUL (or its size); anything outside printable ASCII as \uHHHH.
std::string EscapeWide(const std::vector<char16_t>& buffer);
// The same for narrow buffers, with \xHH.
std::string EscapeNarrow(const std::vector<char>& buffer);

}  // namespace dravik::cli
