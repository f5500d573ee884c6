#include "platform/host/sim/wmi_ini.h"

#include "platform/host/sim/encoding.h"

namespace dravik::platform::host {

namespace {

bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f';
}

std::u16string_view Trim(std::u16string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::u16string Decode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return Utf16LeToWide(bytes.subspan(2));
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return Utf8ToWide(text);
}

}  // namespace

std::vector<WmiIniInstance> ParseWmiIni(std::span<const std::uint8_t> bytes) {
  const std::u16string text = Decode(bytes);
  std::vector<WmiIniInstance> instances;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find_first_of(u"\r\n", pos);
    if (end == std::u16string::npos) end = text.size();
    const std::u16string_view line = Trim(std::u16string_view(text).substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line.front() == u';' || line.front() == u'#') continue;
    if (line.front() == u'[') {
      const std::size_t close = line.find(u']');
      if (close != std::u16string_view::npos)
        instances.push_back({std::u16string(Trim(line.substr(1, close - 1))), {}});
      continue;
    }
    const std::size_t equals = line.find(u'=');
    if (instances.empty() || equals == std::u16string_view::npos) continue;
    std::u16string_view value = Trim(line.substr(equals + 1));
    if (value.size() >= 2 && value.front() == u'"' && value.back() == u'"')
      value = value.substr(1, value.size() - 2);
    instances.back().properties.push_back(
        {std::u16string(Trim(line.substr(0, equals))), std::u16string(value)});
  }
  return instances;
}

std::vector<WmiIniProblem> WmiIniProblems(std::span<const std::uint8_t> bytes) {
  std::vector<WmiIniProblem> problems;
  const bool utf16 = bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE;
  if (!utf16) {
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    if (!StrictUtf8ToWide(text)) problems.push_back({1, "not UTF-8: the ill-formed bytes read as U+FFFD"});
  }
  const std::u16string text = Decode(bytes);
  bool inSection = false;
  std::size_t number = 1;
  for (std::size_t pos = 0; pos < text.size(); ++number) {
    std::size_t end = text.find_first_of(u"\r\n", pos);
    if (end == std::u16string::npos) end = text.size();
    const std::u16string_view line = Trim(std::u16string_view(text).substr(pos, end - pos));
    pos = end + (text.compare(end, 2, u"\r\n") == 0 ? 2 : 1);
    if (line.empty() || line.front() == u';' || line.front() == u'#') continue;
    if (line.front() == u'[') {
      if (line.find(u']') == std::u16string_view::npos)
        problems.push_back({number, "the class name is not closed with ]: the line is passed over"});
      else
        inSection = true;
      continue;
    }
    if (line.find(u'=') == std::u16string_view::npos)
      problems.push_back({number, "no = in the line: it is passed over"});
    else if (!inSection)
      problems.push_back({number, "a property before the first [class]: it is passed over"});
  }
  return problems;
}

}  // namespace dravik::platform::host
