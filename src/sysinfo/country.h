// The three-letter country code of the user's geographical location setting.
#pragma once

#include <string>

#include "base/library.h"
#include "dravik/dravik.h"

namespace dravik::sysinfo {

inline constexpr std::size_t kCountryAbbrChars = DRAVIK_COUNTRY_ABBR_CHARS;

// The ISO 3166 alpha-3 code of the user's nation, or "ENU" when the system cannot say; at most
// 19 characters. The export's result is always 1.
[[nodiscard]] std::string GetCountryAbbrName(Library& lib);

}  // namespace dravik::sysinfo
