// The host build's wmi.ini reader over any bytes, and the problems it names. Every meaningful
// line (not blank, not a comment) is exactly one of: an instance, a property, or one problem;
// names and values come trimmed and within one line; UTF-8 text read as UTF-16LE with its mark,
// or with a UTF-8 mark in front, gives the same instances.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/host/sim/encoding.h"
#include "platform/host/sim/wmi_ini.h"

using namespace dravik::platform::host;
using dravik::fuzz::Check;

namespace {

bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f';
}

bool Trimmed(std::u16string_view s) { return s.empty() || (!IsBlank(s.front()) && !IsBlank(s.back())); }

bool OneLine(std::u16string_view s) { return s.find_first_of(u"\r\n") == std::u16string_view::npos; }

// The text as the reader decodes it, and its lines that are neither blank nor a comment.
std::u16string Decoded(std::span<const std::uint8_t> bytes) {
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return Utf16LeToWide(bytes.subspan(2));
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return Utf8ToWide(text);
}

std::size_t MeaningfulLines(std::u16string_view text) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos <= text.size();) {
    std::size_t end = text.find_first_of(u"\r\n", pos);
    if (end == std::u16string_view::npos) end = text.size();
    std::u16string_view line = text.substr(pos, end - pos);
    while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
    if (!line.empty() && line.front() != u';' && line.front() != u'#') ++n;
    pos = end + 1;
  }
  return n;
}

bool SameInstances(const std::vector<WmiIniInstance>& a, const std::vector<WmiIniInstance>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].className != b[i].className || a[i].properties.size() != b[i].properties.size()) return false;
    for (std::size_t k = 0; k < a[i].properties.size(); ++k)
      if (a[i].properties[k].name != b[i].properties[k].name || a[i].properties[k].value != b[i].properties[k].value)
        return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::span<const std::uint8_t> file(bytes, size);
  const auto instances = ParseWmiIni(file);
  const auto problems = WmiIniProblems(file);

  std::size_t properties = 0;
  for (const auto& instance : instances) {
    Check(Trimmed(instance.className) && OneLine(instance.className), "a class name trimmed, one line");
    Check(instance.className.find(u']') == std::u16string::npos, "a class name ends at its ]");
    for (const auto& p : instance.properties) {
      Check(Trimmed(p.name) && OneLine(p.name) && p.name.find(u'=') == std::u16string::npos,
            "a property name trimmed, one line, before the first =");
      Check(OneLine(p.value), "a value within its line");
    }
    properties += instance.properties.size();
  }
  std::size_t lineProblems = 0;
  for (const auto& p : problems) {
    Check(p.line >= 1 && !p.what.empty(), "a problem says where and what");
    if (p.what.rfind("not UTF-8", 0) != 0) ++lineProblems;
  }
  Check(instances.size() + properties + lineProblems == MeaningfulLines(Decoded(file)),
        "every meaningful line is an instance, a property or a problem");

  // Well-formed UTF-8 (without a mark of either kind) in the other two forms the reader takes.
  const bool marked = size >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xEF && bytes[1] == 0xBB));
  const std::string_view text(reinterpret_cast<const char*>(bytes), size);
  if (const auto wide = StrictUtf8ToWide(text); wide && !marked) {
    std::vector<std::uint8_t> utf16{0xFF, 0xFE};
    for (const char16_t c : *wide) utf16.insert(utf16.end(), {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8)});
    Check(SameInstances(ParseWmiIni(utf16), instances), "UTF-16LE reads as UTF-8 does");
    std::vector<std::uint8_t> bom{0xEF, 0xBB, 0xBF};
    bom.insert(bom.end(), bytes, bytes + size);
    Check(SameInstances(ParseWmiIni(bom), instances), "a UTF-8 mark changes nothing");
  }
  return 0;
}
