// Arguments of the C entry points, taken into the core's types, and the one copy of an answer
// into a caller's buffer.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

#include "dravik/dravik.h"

namespace dravik::exports {

// A caller's terminated wide string; a null pointer reads as "(null)", as the C runtime prints
// it in a trace line.
inline std::u16string WideArgument(const DRAVIK_WCHAR* text) {
  if (text == nullptr) return u"(null)";
  std::u16string out;
  for (; *text != 0; ++text) out.push_back(static_cast<char16_t>(*text));
  return out;
}

// Whether a full buffer still ends in a terminator. Every buffer does but pCountryCode, whose
// two characters fill it.
enum class Terminator { Always, WhenShort };

// Copies `text` into a caller's buffer of `capacity` characters (its DRAVIK_*_CHARS): at most
// capacity - 1 characters and the terminator; with WhenShort up to capacity characters and
// zeros after them. Nothing is written at or past `capacity`.
template <class Char, class Text>
void CopyOut(Char* out, std::size_t capacity, const Text& text,
             Terminator terminator = Terminator::Always) {
  if (capacity == 0) return;
  const std::size_t room = terminator == Terminator::Always ? capacity - 1 : capacity;
  const std::size_t n = std::min<std::size_t>(text.size(), room);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<Char>(text[i]);
  for (std::size_t i = n; i < capacity && (i == n || terminator == Terminator::WhenShort); ++i)
    out[i] = 0;
}

}  // namespace dravik::exports
