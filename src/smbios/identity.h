// Identity answers from the System Information structure: the UUID text, and the country code,
// date and raw date code packed into the serial number; the install-label flag from the product
// name. Each fetches and parses the table anew.
#pragma once

#include <string>
#include <string_view>

#include "base/library.h"
#include "dravik/dravik.h"

namespace dravik::smbios {

// The caller's buffers, as the public header sizes them.
inline constexpr std::size_t kUuidChars = DRAVIK_UUID_CHARS;                 // 35 and the terminator
inline constexpr std::size_t kCountryCodeChars = DRAVIK_COUNTRY_CODE_CHARS;  // no terminator when both are written
inline constexpr std::size_t kDateChars = DRAVIK_DATE_CHARS;                 // "yyyy/mm/dd" and the terminator
inline constexpr std::size_t kRawDataChars = DRAVIK_RAW_DATA_CHARS;          // 3 and the terminator

// 1 when `text` is empty or holds nothing but spaces (tabs are not spaces here), else 0.
[[nodiscard]] int IsBlankString(std::string_view text);

// Each gives the export's result and, on 1, the text to copy out (without a terminator).
[[nodiscard]] int GetUUID(Library& lib, std::u16string& uuid);
[[nodiscard]] int GetCountryCode(Library& lib, std::u16string& code);  // at most 2 characters
[[nodiscard]] int GetDate(Library& lib, std::u16string& date);
[[nodiscard]] int GetRawData(Library& lib, std::u16string& raw);
[[nodiscard]] int GetInstallLabelPrint(Library& lib);

// The day of the year that a serial number's date code names, as year, month and day; nothing
// for a serial shorter than 5 characters or when the day falls outside its year.
struct SerialDate {
  int year, month, day;
};
[[nodiscard]] std::optional<SerialDate> DecodeSerialDate(std::string_view serial);

}  // namespace dravik::smbios
