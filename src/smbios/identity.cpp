#include "smbios/identity.h"

#include <array>
#include <optional>

#include "base/format.h"
#include "base/text.h"
#include "bytes/le.h"
#include "smbios/smbios_table.h"

namespace dravik::smbios {

namespace {

// The narrow work buffers hold 260 bytes with the terminator.
constexpr std::size_t kWorkBytes = kMaxPath - 1;

std::string_view Bounded(std::string_view text) { return text.substr(0, kWorkBytes); }

// The common start: the table, then its System Information structure. `use` sees the record
// while the table is still held.
template <class Use>
int WithSystemInfo(Library& lib, Use&& use) {
  const auto table = QuerySMBiosTables(lib);
  if (!table) return -1;
  const auto record = ReadSystemInfo(*table);
  if (!record) return -1;
  return use(*record);
}

std::u16string Widen(Library& lib, std::string_view narrow) {
  std::u16string wide = lib.os().system.ansiToWide(Bounded(narrow));
  if (wide.size() > kWorkBytes) wide.resize(kWorkBytes);
  return wide;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// atoi: leading white space, an optional sign, then digits up to the first non-digit.
int Atoi(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && value < 100000000; ++i)
    value = value * 10 + (text[i] - '0');
  return static_cast<int>(negative ? -value : value);
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

int IsBlankString(std::string_view text) {
  return text.find_first_not_of(' ') == std::string_view::npos ? 1 : 0;
}

std::optional<SerialDate> DecodeSerialDate(std::string_view serial) {
  if (serial.size() < 5) return std::nullopt;  // no date code
  const char c = serial.size() > 5 ? serial[5] : '\0';
  int week = 0;
  std::string yearText;
  if (c >= '0' && c <= '9') {
    week = Atoi(serial.substr(4, 2));
    yearText = (serial[3] == '0' || serial[3] == '1') ? "201" : "200";
    yearText += serial[3];
  } else {
    week = (c >= 'A' && c <= 'Z') ? c - 'A' + 1 : 0;
    yearText = "20";
    yearText += serial.substr(3, 2);
  }
  const int year = Atoi(yearText);
  if (week == 0) week = 1;
  const int dayOfYear = 7 * week - 6;
  std::array<int, 12> months = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (IsLeapYear(year)) months[1] = 29;
  int sum = 0;
  for (std::size_t m = 0; m < months.size(); ++m) {
    if (dayOfYear >= 1 && dayOfYear <= sum + months[m])
      return SerialDate{year, static_cast<int>(m) + 1, dayOfYear - sum};
    sum += months[m];
  }
  return std::nullopt;  // before January 1 or after December 31
}

int GetUUID(Library& lib, std::u16string& uuid) {
  return WithSystemInfo(lib, [&](const SystemInfoRecord& r) {
    // The UUID's first three fields are little-endian (DSP0134 7.2.1); the 16 bytes always hold them.
    const auto& b = r.uuid;
    const unsigned timeLow = *bytes::LoadU32(b, 0);
    const unsigned timeMid = *bytes::LoadU16(b, 4);
    const unsigned timeHigh = *bytes::LoadU16(b, 6);
    const std::string text = FormatNarrow(
        "%08x-%04x%04x-%02x%02x%02x%02x-%02x%02x%02x%02x",
        {timeLow, timeHigh, timeMid, unsigned{b[11]}, unsigned{b[10]}, unsigned{b[9]},
         unsigned{b[8]}, unsigned{b[15]}, unsigned{b[14]}, unsigned{b[13]}, unsigned{b[12]}});
    uuid = Widen(lib, text);
    return 1;
  });
}

int GetCountryCode(Library& lib, std::u16string& code) {
  return WithSystemInfo(lib, [&](const SystemInfoRecord& r) {
    if (!r.serialNumber) return -1;
    if (IsBlankString(*r.serialNumber)) return 0;
    code = Widen(lib, *r.serialNumber).substr(0, kCountryCodeChars);
    return 1;
  });
}

int GetDate(Library& lib, std::u16string& date) {
  return WithSystemInfo(lib, [&](const SystemInfoRecord& r) {
    if (!r.serialNumber) return -1;
    const std::string_view serial = *r.serialNumber;
    if (IsBlankString(serial)) return 0;
    if (serial.size() < 5) return -1;
    const auto decoded = DecodeSerialDate(serial);
    if (!decoded) return -1;
    date = Widen(lib, FormatNarrow("%d/%d/%d", {decoded->year, decoded->month, decoded->day}));
    return 1;
  });
}

int GetRawData(Library& lib, std::u16string& raw) {
  return WithSystemInfo(lib, [&](const SystemInfoRecord& r) {
    if (!r.serialNumber) return -1;
    const std::string_view serial = *r.serialNumber;
    if (IsBlankString(serial)) return 0;
    if (serial.size() < 3) return -1;
    raw = Widen(lib, serial.substr(3, 3));
    return 1;
  });
}

int GetInstallLabelPrint(Library& lib) {
  return WithSystemInfo(lib, [&](const SystemInfoRecord& r) {
    if (!r.productName) return -1;
    const std::string name = AsciiUpper<char>(Bounded(*r.productName));
    if (Contains<char>(name, "BRYM") || Contains<char>(name, "2XVORANTIS")) return 0;
    return 1;
  });
}

}  // namespace dravik::smbios
