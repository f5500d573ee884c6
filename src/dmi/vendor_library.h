// The vendor's DMI reader "Velbrix.dll": four wrappers, each of which finds and loads the
// library, calls one of its functions and frees it again before it returns. No handle outlives a
// wrapper, so a size query and the read after it are two loads.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/library.h"

namespace dravik::dmi {

inline constexpr char16_t kVendorLibraryName[] = u"Velbrix.dll";

// The library's entry points, by their exported names.
inline constexpr char kAllOptionsSizeFunction[] = "DLL_GETBUFFERSIZETYPE1_11";
inline constexpr char kType1VersionSizeFunction[] = "DLL_GETBUFFERSIZETYPE1";
inline constexpr char kType1VersionFunction[] = "DLL_GetType1Version";
inline constexpr char kAllOptionsFunction[] = "DLL_GETALLOPTIONS";

// The vendor's functions take their arguments the C way: the caller removes them.
#if defined(_WIN32)
#define DRAVIK_VENDOR_CALL __cdecl
#else
#define DRAVIK_VENDOR_CALL
#endif
using BufferSizeFn = std::uint32_t(DRAVIK_VENDOR_CALL*)();
using GetType1VersionFn = int(DRAVIK_VENDOR_CALL*)(char* buffer);
using GetAllOptionsFn = std::uint8_t(DRAVIK_VENDOR_CALL*)(char* buffer, std::uint32_t size);

// The full path the library is loaded from: this library's own directory when it holds the file,
// else the system directory when that does. The set-up program's directory (unless it is this
// library's), the Windows directory, PATH and the current directory are never searched, so a
// library planted in a download folder cannot run inside the set-up program. Nothing when
// neither directory holds it.
[[nodiscard]] std::optional<std::u16string> FindVendorLibrary(Library& lib);

// The library, loaded from where FindVendorLibrary finds it; null when it is not there or does
// not load.
std::unique_ptr<platform::DynamicLibrary> LoadVendorLibrary(Library& lib);

// The sizes in bytes of the buffers the two texts need; 0 when the library or the function is
// missing.
[[nodiscard]] std::uint32_t QueryAllOptionsSize(Library& lib);
[[nodiscard]] std::uint32_t QueryType1VersionSize(Library& lib);

// Both readers store an empty text first, so the buffer holds a terminated text after every
// outcome they control. ReadType1Version: 0 when the library is missing, else 1 (a missing
// function leaves the text empty). ReadAllOptions: 1 when the library says it wrote the text;
// 0 when it says not, when the library or function is missing, or, without a call, for a
// buffer of one byte or none.
[[nodiscard]] int ReadType1Version(Library& lib, std::span<char> buffer);
[[nodiscard]] int ReadAllOptions(Library& lib, std::span<char> buffer);

// The text that a reader left in `buffer`, up to its terminator; nothing when the buffer holds
// no terminator, because the library wrote past what it may.
[[nodiscard]] std::optional<std::string> TerminatedText(std::span<const char> buffer);

}  // namespace dravik::dmi
