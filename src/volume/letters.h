// Drive letters as the callers hand them over.
#pragma once

#include <string_view>

namespace dravik::volume {

[[nodiscard]] inline bool IsDriveLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// Exactly one letter A to Z, either case: the only text that may go into a volume path or a
// program's command line as a drive.
[[nodiscard]] inline bool IsSingleLetter(std::u16string_view text) {
  return text.size() == 1 && IsDriveLetter(text[0]);
}

}  // namespace dravik::volume
