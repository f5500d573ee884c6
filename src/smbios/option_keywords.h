// The option keywords and feature codes searched in the firmware's option texts, in their fixed
// order. The OEM record path uses the first four; the vendor DMI options use them all, so they
// live with the SMBIOS answers that dmi builds on.
#pragma once

#include <array>
#include <string_view>

namespace dravik::smbios::options {

inline constexpr std::array<std::string_view, 16> OptionKeywordTable = {
    "CDS_E",    // 0: class E
    "CDS_D",    // 1: class D
    "CDS_P",    // 2: class P
    "HDRBDRW",  // 3: BD writer present
    "BDRW",     // 4: BD writer present
    "TVOUT",    // 5: TV output present
    "NTSC",     // 6: NTSC standard
    "PAL",      // 7: PAL standard
    "5b",       // 8: FBYTE code, class E
    "5c",       // 9: FBYTE code, class D
    "5d",       // 10: FBYTE code, class P without BD writer
    "4N",       // 11: FBYTE code, BD writer present
    "5j",       // 12: FBYTE code, BD writer present; burner type 3
    "3Q",       // 13: FBYTE code, burner type 1
    "5h",       // 14: FBYTE code, burner type 2
    "3P",       // 15: FBYTE code, burner type 0
};

enum Keyword : std::size_t {
  kCdsE, kCdsD, kCdsP, kHdRbdrw, kBdrw, kTvOut, kNtsc, kPal,
  kCode5b, kCode5c, kCode5d, kCode4N, kCode5j, kCode3Q, kCode5h, kCode3P,
};

[[nodiscard]] inline bool Has(std::string_view text, Keyword k) {
  return text.find(OptionKeywordTable[k]) != std::string_view::npos;
}

}  // namespace dravik::smbios::options
