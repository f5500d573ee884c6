#include "unicode/json.h"

#include <cstdio>

#include "unicode/utf8.h"

namespace dravik::unicode {

std::string JsonString(std::string_view utf8) {
  const std::string text = WideToUtf8(Utf8ToWide(utf8));
  std::string out = "\"";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (u < 0x20) {
          char esc[8];
          std::snprintf(esc, sizeof esc, "\\u%04x", u);
          out += esc;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

}  // namespace dravik::unicode
