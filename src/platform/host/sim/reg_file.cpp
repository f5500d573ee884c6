#include "platform/host/sim/reg_file.h"


#include "bytes/le.h"
#include "platform/host/sim/encoding.h"

namespace dravik::platform::host {

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string_view TrimLeft(std::u16string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}

std::u16string_view Trim(std::u16string_view s) {
  s = TrimLeft(s);
  while (!s.empty() && (IsBlank(s.back()) || s.back() == u'\r')) s.remove_suffix(1);
  return s;
}

bool StartsWithFolded(std::u16string_view s, std::u16string_view prefix) {
  return s.size() >= prefix.size() && EqualsFolded(s.substr(0, prefix.size()), prefix);
}

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Key paths: no leading, trailing or doubled backslashes.
std::u16string NormalKeyPath(std::u16string_view path) {
  std::u16string out;
  for (char16_t c : path) {
    if (c == u'\\' && (out.empty() || out.back() == u'\\')) continue;
    out.push_back(c);
  }
  while (!out.empty() && out.back() == u'\\') out.pop_back();
  return out;
}

std::vector<std::uint8_t> Utf16LeBytes(std::u16string_view text, bool terminate) {
  std::vector<std::uint8_t> out;
  out.reserve(text.size() * 2 + 2);
  for (char16_t c : text) {
    out.push_back(static_cast<std::uint8_t>(c & 0xFF));
    out.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  if (terminate) out.insert(out.end(), {0, 0});
  return out;
}

std::u16string Decode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return Utf16LeToWide(bytes.subspan(2));
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
    bytes = bytes.subspan(3);
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // REGEDIT4 files are in the ANSI code page; a file that is well-formed UTF-8 was written by
  // an editor that speaks it.
  if (auto utf8 = StrictUtf8ToWide(text)) return *std::move(utf8);
  return Cp1252ToWide(text);
}

std::vector<std::u16string_view> Lines(std::u16string_view text) {
  std::vector<std::u16string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\n' || text[i] == u'\r') {
      lines.push_back(text.substr(start, i - start));
      if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      start = i + 1;
    }
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::optional<Hive> HiveNamed(std::u16string_view name) {
  if (EqualsFolded(name, u"HKEY_LOCAL_MACHINE") || EqualsFolded(name, u"HKLM")) return Hive::LocalMachine;
  if (EqualsFolded(name, u"HKEY_CURRENT_USER") || EqualsFolded(name, u"HKCU")) return Hive::CurrentUser;
  return std::nullopt;
}

// A quoted string at the start of `s` (the opening quote included), with regedit's escapes;
// `s` moves past the closing quote. Nothing when the string does not close.
std::optional<std::u16string> QuotedString(std::u16string_view& s) {
  if (s.empty() || s.front() != u'"') return std::nullopt;
  std::u16string out;
  for (std::size_t i = 1; i < s.size(); ++i) {
    const char16_t c = s[i];
    if (c == u'"') {
      s.remove_prefix(i + 1);
      return out;
    }
    if (c == u'\\' && i + 1 < s.size()) {
      const char16_t e = s[++i];
      switch (e) {
        case u'\\': out.push_back(u'\\'); break;
        case u'"': out.push_back(u'"'); break;
        case u'n': out.push_back(u'\n'); break;
        case u'r': out.push_back(u'\r'); break;
        case u'0': out.push_back(u'\0'); break;
        default:
          out.push_back(u'\\');
          out.push_back(e);
      }
      continue;
    }
    out.push_back(c);
  }
  return std::nullopt;
}

// "aa,bb,cc": bytes of hex digit pairs, blanks allowed around them, a trailing comma allowed.
std::optional<std::vector<std::uint8_t>> HexBytes(std::u16string_view s) {
  std::vector<std::uint8_t> out;
  s = Trim(s);
  while (!s.empty()) {
    s = TrimLeft(s);
    if (s.size() < 2) return std::nullopt;
    const int hi = HexDigit(s[0]);
    const int lo = HexDigit(s[1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    s = TrimLeft(s.substr(2));
    if (s.empty()) break;
    if (s.front() != u',') return std::nullopt;
    s.remove_prefix(1);
  }
  return out;
}

}  // namespace

class RegFileParser {
 public:
  RegFileParser(RegFile& file, bool ansi) : file_(file), ansi_(ansi) {}

  void section(std::u16string_view line) {
    current_ = nullptr;
    const std::size_t close = line.rfind(u']');
    if (close == std::u16string_view::npos) return;
    std::u16string_view inside = line.substr(1, close - 1);
    const bool remove = !inside.empty() && inside.front() == u'-';
    if (remove) inside.remove_prefix(1);
    const std::size_t slash = inside.find(u'\\');
    const auto hive = HiveNamed(inside.substr(0, slash));
    if (!hive) return;  // other hives are not simulated
    const std::u16string_view path =
        slash == std::u16string_view::npos ? std::u16string_view() : inside.substr(slash + 1);
    if (remove) {
      file_.erase(*hive, path);
    } else {
      current_ = &file_.create(*hive, path);
    }
  }

  // One value line, with the lines that continue it; `next` moves past those.
  void value(const std::vector<std::u16string_view>& lines, std::size_t& next) {
    std::u16string_view s = Trim(lines[next - 1]);
    std::u16string name;
    if (s.front() == u'@') {
      s.remove_prefix(1);
    } else {
      auto quoted = QuotedString(s);
      if (!quoted) return;
      name = *std::move(quoted);
    }
    s = TrimLeft(s);
    if (s.empty() || s.front() != u'=') return;
    s = Trim(s.substr(1));
    if (current_ == nullptr) return;

    std::u16string joined;  // hex data continued over several lines
    if (StartsWithFolded(s, u"hex") && !s.empty() && s.back() == u'\\') {
      joined = s.substr(0, s.size() - 1);
      while (next < lines.size()) {
        const std::u16string_view more = Trim(lines[next++]);
        if (!more.empty() && more.back() == u'\\') {
          joined += more.substr(0, more.size() - 1);
        } else {
          joined += more;
          break;
        }
      }
      s = joined;
    }

    const std::u16string id = Fold(name);
    if (s == u"-") {
      current_->values.erase(id);
      return;
    }
    if (auto v = data(s)) {
      v->name = name;
      current_->values[id] = *std::move(v);
    }
  }

 private:
  std::optional<RegFileValue> data(std::u16string_view s) const {
    RegFileValue v;
    if (!s.empty() && s.front() == u'"') {
      auto text = QuotedString(s);
      if (!text || !Trim(s).empty()) return std::nullopt;
      v.type = win::kRegSz;
      v.data = Utf16LeBytes(*text, true);
      return v;
    }
    if (StartsWithFolded(s, u"dword:")) {
      const std::u16string_view digits = s.substr(6);
      if (digits.empty() || digits.size() > 8) return std::nullopt;
      std::uint32_t n = 0;
      for (char16_t c : digits) {
        const int d = HexDigit(c);
        if (d < 0) return std::nullopt;
        n = n * 16 + static_cast<std::uint32_t>(d);
      }
      v.type = win::kRegDword;
      v.data.assign(4, 0);
      bytes::StoreU32(v.data, 0, n);
      return v;
    }
    if (StartsWithFolded(s, u"hex:")) {
      v.type = win::kRegBinary;
      s.remove_prefix(4);
    } else if (StartsWithFolded(s, u"hex(")) {
      const std::size_t close = s.find(u"):");
      if (close == std::u16string_view::npos || close == 4 || close > 12) return std::nullopt;
      std::uint32_t type = 0;
      for (char16_t c : s.substr(4, close - 4)) {
        const int d = HexDigit(c);
        if (d < 0) return std::nullopt;
        type = type * 16 + static_cast<std::uint32_t>(d);
      }
      v.type = type;
      s.remove_prefix(close + 2);
    } else {
      return std::nullopt;
    }
    auto bytes = HexBytes(s);
    if (!bytes) return std::nullopt;
    v.data = *std::move(bytes);
    // REGEDIT4 writes string types in the ANSI code page; the registry holds them in UTF-16.
    if (ansi_ && (v.type == win::kRegSz || v.type == win::kRegExpandSz || v.type == win::kRegMultiSz)) {
      const std::string narrow(v.data.begin(), v.data.end());
      v.data = Utf16LeBytes(Cp1252ToWide(narrow), false);
    }
    return v;
  }

  RegFile& file_;
  bool ansi_;
  RegFileKey* current_ = nullptr;
};

std::optional<RegFile> RegFile::Parse(std::span<const std::uint8_t> bytes) {
  const std::u16string text = Decode(bytes);
  const std::vector<std::u16string_view> lines = Lines(text);
  std::size_t next = 0;
  while (next < lines.size() && Trim(lines[next]).empty()) ++next;
  if (next == lines.size()) return std::nullopt;
  const std::u16string_view header = Trim(lines[next++]);
  bool ansi = false;
  if (header == u"REGEDIT4") {
    ansi = true;
  } else if (header != u"Windows Registry Editor Version 5.00") {
    return std::nullopt;
  }
  RegFile file;
  RegFileParser parser(file, ansi);
  while (next < lines.size()) {
    const std::u16string_view line = Trim(lines[next++]);
    if (line.empty() || line.front() == u';' || line.front() == u'#') continue;
    if (line.front() == u'[') {
      parser.section(line);
    } else if (line.front() == u'"' || line.front() == u'@') {
      parser.value(lines, next);
    }
  }
  return file;
}

std::u16string RegFile::KeyId(Hive hive, std::u16string_view path) {
  std::u16string id = hive == Hive::LocalMachine ? u"HKLM" : u"HKCU";
  const std::u16string normal = NormalKeyPath(path);
  if (!normal.empty()) id += u"\\" + Fold(normal);
  return id;
}

RegFileKey& RegFile::create(Hive hive, std::u16string_view path) {
  // regedit makes every key on the way down.
  const std::u16string id = KeyId(hive, path);
  for (std::size_t slash = id.find(u'\\'); slash != std::u16string::npos;
       slash = id.find(u'\\', slash + 1))
    keys_[id.substr(0, slash)];
  return keys_[id];
}

void RegFile::erase(Hive hive, std::u16string_view path) {
  const std::u16string id = KeyId(hive, path);
  if (id.find(u'\\') == std::u16string::npos) return;  // a hive is never deleted
  const std::u16string below = id + u"\\";
  // Every id that begins with this one sorts in one run from it.
  for (auto it = keys_.lower_bound(id);
       it != keys_.end() && it->first.compare(0, id.size(), id) == 0;) {
    if (it->first.size() == id.size() || it->first.compare(0, below.size(), below) == 0) {
      it = keys_.erase(it);
    } else {
      ++it;
    }
  }
}

const RegFileKey* RegFile::find(Hive hive, std::u16string_view path) const {
  static const RegFileKey kHiveRoot;
  const std::u16string id = KeyId(hive, path);
  const auto it = keys_.find(id);
  if (it != keys_.end()) return &it->second;
  if (id.find(u'\\') == std::u16string::npos) return &kHiveRoot;  // the hive always opens
  return nullptr;
}

}  // namespace dravik::platform::host
