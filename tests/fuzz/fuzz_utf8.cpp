// The UTF-8 codec over any bytes, held to the well-formedness table of the Unicode standard
// (Table 3-7, written here by its byte ranges, not by code point arithmetic), and the JSON
// string literal over it, read back.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "unicode/json.h"
#include "unicode/utf8.h"

using namespace dravik::unicode;
using dravik::fuzz::Check;

namespace {

// Table 3-7: the well-formed byte sequences, by the range each byte may take.
bool WellFormed(std::string_view text) {
  const auto in = [](unsigned char b, unsigned lo, unsigned hi) { return b >= lo && b <= hi; };
  for (std::size_t i = 0; i < text.size();) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const std::size_t left = text.size() - i;
    if (b(0) <= 0x7F) {
      i += 1;
    } else if (in(b(0), 0xC2, 0xDF)) {
      if (left < 2 || !in(b(1), 0x80, 0xBF)) return false;
      i += 2;
    } else if (in(b(0), 0xE0, 0xEF)) {
      const unsigned lo = b(0) == 0xE0 ? 0xA0 : 0x80, hi = b(0) == 0xED ? 0x9F : 0xBF;
      if (left < 3 || !in(b(1), lo, hi) || !in(b(2), 0x80, 0xBF)) return false;
      i += 3;
    } else if (in(b(0), 0xF0, 0xF4)) {
      const unsigned lo = b(0) == 0xF0 ? 0x90 : 0x80, hi = b(0) == 0xF4 ? 0x8F : 0xBF;
      if (left < 4 || !in(b(1), lo, hi) || !in(b(2), 0x80, 0xBF) || !in(b(3), 0x80, 0xBF)) return false;
      i += 4;
    } else {
      return false;
    }
  }
  return true;
}

bool NoLoneSurrogate(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c >= 0xDC00 && c <= 0xDFFF) return false;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
      ++i;
    }
  }
  return true;
}

// The JSON string literal read back: only the escapes JsonString writes; nothing on a literal
// that is not one.
bool ReadJsonString(std::string_view json, std::string& out) {
  if (json.size() < 2 || json.front() != '"' || json.back() != '"') return false;
  for (std::size_t i = 1; i + 1 < json.size(); ++i) {
    const auto c = static_cast<unsigned char>(json[i]);
    if (c < 0x20 || c == '"') return false;
    if (c != '\\') {
      out.push_back(json[i]);
      continue;
    }
    if (++i + 1 >= json.size()) return false;
    switch (json[i]) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        if (i + 5 >= json.size() || json.substr(i + 1, 2) != "00") return false;
        const std::string hex(json.substr(i + 3, 2));
        if (hex.find_first_not_of("0123456789abcdef") != std::string::npos) return false;
        out.push_back(static_cast<char>(std::stoi(hex, nullptr, 16)));
        i += 4;
        break;
      }
      default: return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(bytes), size);
  const std::u16string lenient = Utf8ToWide(text);
  const auto strict = StrictUtf8ToWide(text);
  Check(strict.has_value() == WellFormed(text), "strict decoding accepts exactly the well-formed bytes");
  Check(lenient.size() <= text.size(), "no more UTF-16 units than bytes");
  Check(NoLoneSurrogate(lenient), "decoded text holds no lone surrogate");
  if (strict) {
    Check(*strict == lenient, "well-formed bytes decode the same both ways");
    Check(WideToUtf8(*strict) == text, "well-formed bytes come back as they were");
  } else {
    Check(lenient.find(u'\uFFFD') != std::u16string::npos, "ill-formed bytes leave a U+FFFD");
  }

  // The same bytes as UTF-16 units: whatever they hold, the UTF-8 is well-formed, and text without
  // lone surrogates comes back unit for unit.
  std::u16string wide;
  for (std::size_t i = 0; i + 1 < size; i += 2)
    wide.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
  const std::string utf8 = WideToUtf8(wide);
  Check(WellFormed(utf8), "encoded text is well-formed UTF-8");
  if (NoLoneSurrogate(wide)) Check(Utf8ToWide(utf8) == wide, "text without lone surrogates round-trips");

  const std::string json = JsonString(text);
  std::string back;
  Check(ReadJsonString(json, back), "a JSON string literal with only its escapes");
  Check(WellFormed(json), "the JSON literal is well-formed UTF-8");
  Check(back == WideToUtf8(lenient), "the JSON literal holds the decoded text");
  return 0;
}
