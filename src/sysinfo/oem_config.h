// Brand and configuration answers from the OEM configuration file "c:\ZN\Bin\quarel.ini".
#pragma once

#include <string>

#include "base/library.h"
#include "dravik/dravik.h"

namespace dravik::sysinfo {

inline constexpr char16_t kOemConfigPath[] = u"c:\\ZN\\Bin\\quarel.ini";
inline constexpr std::size_t kBrandNameChars = DRAVIK_BRAND_NAME_CHARS;

[[nodiscard]] int IsBrymPlatform(Library& lib);
[[nodiscard]] int IsCreateDesktopIcon(Library& lib);
[[nodiscard]] int GetCNBInstallType(Library& lib);
// -1 when the file is missing (brand untouched); 0 with the brand name, at most 259 characters.
[[nodiscard]] int GetBrandName(Library& lib, std::u16string& brand);

}  // namespace dravik::sysinfo
