// Arguments of the C entry points, taken into the core's types.
#pragma once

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

}  // namespace dravik::exports
