// The answers the firmware's option keywords give: the CPC version (from the SMBIOS OEM
// strings, and on Windows 6.0 from the vendor library's type-1 version text), the TV output
// standard (from the vendor library's all-options text, Windows 6.0 only) and the burner type
// (from the OEM strings' FBYTE field). Each answers -1 when it has no answer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/library.h"

namespace dravik::dmi {

// The strings of the SMBIOS OEM Strings structure (type 11), string 1 first, joined with no
// separator. Nothing when the table cannot be fetched or has no such structure.
[[nodiscard]] std::optional<std::string> GetOEMStringsText(Library& lib);

// From the first "FBYTE" (included) up to the first "." after it; empty when either is missing.
// Case is kept and matched exactly.
std::string_view FbyteField(std::string_view text);

// CPC version codes: 0 class E, 1 class D without BD writer, 2 class P with BD writer, 3 class P
// without, 4 class D with; -1 no answer.
[[nodiscard]] int GetCPCVersionFromOEMStrings(Library& lib);  // Windows 6.0 and later
[[nodiscard]] int GetCPCVersionFromDMILib(Library& lib);      // Windows 6.0 only
[[nodiscard]] int GetCPCVersion(Library& lib);

[[nodiscard]] int GetCPCTVOut(Library& lib);    // 0 NTSC, 1 PAL, -1
[[nodiscard]] int GetBurnerType(Library& lib);  // 3, 2, 1, 0 from "5j", "5h", "3Q", "3P"; -1

}  // namespace dravik::dmi
