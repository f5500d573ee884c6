#include "utf.h"

#include <cstdio>

#include "unicode/utf8.h"

namespace dravik::cli {

std::u16string Utf8ToUtf16(std::string_view text) { return unicode::Utf8ToWide(text); }

std::string Utf16ToUtf8(std::u16string_view text) { return unicode::WideToUtf8(text); }

std::string EscapeWide(const std::vector<char16_t>& buffer) {
  std::string out;
  for (char16_t c : buffer) {
    if (c == 0) break;
    if (c >= 0x20 && c < 0x7F && c != u'\\') {
      out.push_back(static_cast<char>(c));
    } else if (c == u'\\') {
      out += "\\\\";
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\u%04X", static_cast<unsigned>(c));
      out += hex;
    }
  }
  return out;
}

std::string EscapeNarrow(const std::vector<char>& buffer) {
  std::string out;
  for (char ch : buffer) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == 0) break;
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else if (c == '\\') {
      out += "\\\\";
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned>(c));
      out += hex;
    }
  }
  return out;
}

}  // namespace dravik::cli
