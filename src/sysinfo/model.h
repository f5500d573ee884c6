// The machine's model code and platform text: registry overrides under "Software\KXFlag" first,
// then WMI (Win32_ComputerSystem "Model", Win32_BaseBoard "Product").
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/library.h"
#include "dravik/dravik.h"

namespace dravik::sysinfo {

inline constexpr std::size_t kPlatformChars = DRAVIK_PLATFORM_CHARS;  // pPlatform: narrow bytes, terminator included

// 1 "Tremonte", 2 "Castavel", 0 neither or no answer; the override's number as it stands.
[[nodiscard]] int GetKXModel(Library& lib);

// 1 when the text came from the override, 0 otherwise. `platform` receives the text to write
// (at most 259 bytes), or stays empty when nothing is to be written.
[[nodiscard]] int GetKXPlatform(Library& lib, std::optional<std::string>& platform);

// The narrow (ANSI) form of `wide` up to its first NUL, cut at a character boundary so that it
// takes at most `maxBytes` bytes.
[[nodiscard]] std::string NarrowBounded(Library& lib, std::u16string_view wide, std::size_t maxBytes);

}  // namespace dravik::sysinfo
