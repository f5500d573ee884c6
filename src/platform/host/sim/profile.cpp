#include "platform/host/sim/profile.h"


#include "platform/host/sim/encoding.h"

namespace dravik::platform::host {

namespace {

// Blanks as the profile functions see them; ^Z ends many old DOS-written files.
bool IsSpace(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' ||
         c == 0x1A;
}

std::u16string_view Trim(std::u16string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

std::u16string Decode(std::span<const std::uint8_t> bytes, const ProfileFile::AnsiDecoder& ansi) {
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return Utf16LeToWide(bytes.subspan(2));
  if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
    std::u16string out;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
      out.push_back(static_cast<char16_t>((bytes[i] << 8) | bytes[i + 1]));
    return out;
  }
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") return Utf8ToWide(text.substr(3));
  return ansi ? ansi(text) : Cp1252ToWide(text);  // no mark: the ANSI code page, as Windows reads it
}

// Copies a value as the profile functions do: one pair of matching quotes removed, at most
// size - 1 characters; a cut value keeps its opening quote's content but not the closing one.
std::u16string CopyEntry(std::u16string_view value, std::uint32_t size) {
  if (size == 0) return {};
  char16_t quote = 0;
  if (value.size() > 1 && (value.front() == u'"' || value.front() == u'\'') &&
      value.back() == value.front()) {
    quote = value.front();
    value.remove_prefix(1);
  }
  std::u16string out(value.substr(0, size - 1));
  if (quote != 0 && size >= value.size() && !out.empty()) out.pop_back();
  return out;
}

}  // namespace

ProfileFile ProfileFile::Parse(std::span<const std::uint8_t> bytes, const AnsiDecoder& ansi) {
  std::u16string text = Decode(bytes, ansi);
  // The Win32 calls see zero-terminated strings: a value stops at an embedded zero.
  ProfileFile file;
  file.sections_.push_back({});  // lines before the first section
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = pos;
    while (end < text.size() && text[end] != u'\n' && text[end] != u'\r') ++end;
    std::u16string_view line = Trim(std::u16string_view(text).substr(pos, end - pos));
    pos = end;
    while (pos < text.size() && (text[pos] == u'\n' || text[pos] == u'\r')) ++pos;
    if (const auto nul = line.find(u'\0'); nul != std::u16string_view::npos)
      line = Trim(line.substr(0, nul));
    if (line.empty()) continue;

    if (line.front() == u'[') {
      const std::size_t close = line.rfind(u']');
      if (close != std::u16string_view::npos) {
        file.sections_.push_back({std::u16string(Trim(line.substr(1, close - 1))), {}});
        continue;
      }
    }
    // A ';' comment is an entry whose name no caller asks for.
    Entry entry;
    const std::size_t equals = line.find(u'=');
    if (equals == std::u16string_view::npos) {
      entry.name = std::u16string(line);
    } else {
      entry.name = std::u16string(Trim(line.substr(0, equals)));
      entry.value = std::u16string(Trim(line.substr(equals + 1)));
    }
    file.sections_.back().entries.push_back(std::move(entry));
  }
  return file;
}

std::optional<std::u16string> ProfileFile::find(std::u16string_view section,
                                                std::u16string_view key) const {
  section = Trim(section);
  key = Trim(key);
  for (std::size_t i = 1; i < sections_.size(); ++i) {
    if (!EqualsFolded(sections_[i].name, section)) continue;
    // Only the first section of the name counts.
    for (const auto& entry : sections_[i].entries)
      if (EqualsFolded(entry.name, key)) return entry.value;
    return std::nullopt;
  }
  return std::nullopt;
}

std::u16string ProfileString(const ProfileFile* file, std::u16string_view section,
                             std::u16string_view key, std::u16string_view defaultValue,
                             std::uint32_t size) {
  if (size == 0) return {};
  // Trailing blanks of the default are dropped, as the Win32 call does.
  while (!defaultValue.empty() && defaultValue.back() == u' ') defaultValue.remove_suffix(1);
  if (file == nullptr) return std::u16string(defaultValue.substr(0, size - 1));
  if (Trim(key).empty()) return CopyEntry(defaultValue, size);
  const std::optional<std::u16string> value = file->find(section, key);
  return CopyEntry(value ? std::u16string_view(*value) : defaultValue, size);
}

}  // namespace dravik::platform::host
