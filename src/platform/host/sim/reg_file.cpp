#include "platform/host/sim/reg_file.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "bytes/le.h"
#include "platform/host/sim/encoding.h"
#include "unicode/utf8.h"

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


// Where the quoted string at the start of `s` ends (just past its closing quote), with the
// escapes QuotedString knows; npos when it does not close.
std::size_t QuotedEnd(std::u16string_view s) {
  if (s.empty() || s.front() != u'"') return std::u16string_view::npos;
  for (std::size_t i = 1; i < s.size(); ++i) {
    if (s[i] == u'"') return i + 1;
    if (s[i] == u'\\' && i + 1 < s.size()) ++i;
  }
  return std::u16string_view::npos;
}

std::string Ascii(std::u16string_view s, std::size_t limit = 60) {
  std::string out;
  for (char16_t c : s.substr(0, limit)) out.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
  if (s.size() > limit) out += "...";
  return out;
}

// The value's data, or why it is not data regedit would import.
struct Data {
  std::optional<RegFileValue> value;
  std::string why;
};

// Hexadecimal digits as a number; nothing when one is not a digit. The caller bounds the count.
std::optional<std::uint32_t> HexNumber(std::u16string_view digits) {
  std::uint32_t n = 0;
  for (char16_t c : digits) {
    const int d = HexDigit(c);
    if (d < 0) return std::nullopt;
    n = n * 16 + static_cast<std::uint32_t>(d);
  }
  return n;
}

// "text"
Data StringData(std::u16string_view s) {
  auto text = QuotedString(s);
  if (!text) return {std::nullopt, "the string is not closed with \""};
  if (!Trim(s).empty()) return {std::nullopt, "text after the closing quote of the string"};
  RegFileValue v;
  v.type = win::kRegSz;
  v.data = unicode::Utf16LeBytes(*text, true);
  return {std::move(v), {}};
}

// dword:NNNNNNNN
Data DwordData(std::u16string_view digits) {
  const auto n = digits.empty() || digits.size() > 8 ? std::nullopt : HexNumber(digits);
  if (!n) return {std::nullopt, "dword: takes 1 to 8 hexadecimal digits"};
  RegFileValue v;
  v.type = win::kRegDword;
  v.data.assign(4, 0);
  bytes::StoreU32(v.data, 0, *n);
  return {std::move(v), {}};
}

// hex:.. or hex(N):.., the type already read; REGEDIT4 writes string types in the ANSI code
// page, the registry holds them in UTF-16.
Data HexData(std::uint32_t type, std::u16string_view s, bool ansi) {
  auto bytes = HexBytes(s);
  if (!bytes) return {std::nullopt, "hex data is not comma-separated pairs of hexadecimal digits"};
  RegFileValue v;
  v.type = type;
  v.data = *std::move(bytes);
  if (ansi && (v.type == win::kRegSz || v.type == win::kRegExpandSz || v.type == win::kRegMultiSz)) {
    const std::string narrow(v.data.begin(), v.data.end());
    v.data = unicode::Utf16LeBytes(Cp1252ToWide(narrow), false);
  }
  return {std::move(v), {}};
}

Data ParseData(std::u16string_view s, bool ansi) {
  if (!s.empty() && s.front() == u'"') return StringData(s);
  if (StartsWithFolded(s, u"dword:")) return DwordData(s.substr(6));
  if (StartsWithFolded(s, u"hex:")) return HexData(win::kRegBinary, s.substr(4), ansi);
  if (StartsWithFolded(s, u"hex(")) {
    const std::size_t close = s.find(u"):");
    const auto type = close == std::u16string_view::npos || close == 4 || close > 12
                          ? std::nullopt
                          : HexNumber(s.substr(4, close - 4));
    if (!type) return {std::nullopt, "hex(N): needs a hexadecimal type N"};
    return HexData(*type, s.substr(close + 2), ansi);
  }
  return {std::nullopt, "the data is neither \"text\", dword:, hex: nor hex(N):"};
}

// The text after "name"= (or @=) of a value line; nothing, with why, when the line has none.
std::optional<std::u16string_view> AfterName(std::u16string_view s, std::u16string* name,
                                             std::string* why) {
  if (s.front() == u'@') {
    s.remove_prefix(1);
  } else {
    const std::size_t end = QuotedEnd(s);
    if (end == std::u16string_view::npos) {
      if (why) *why = "the value name is not closed with \"";
      return std::nullopt;
    }
    if (name) {
      std::u16string_view quoted = s;
      *name = *QuotedString(quoted);
    }
    s.remove_prefix(end);
  }
  s = TrimLeft(s);
  if (s.empty() || s.front() != u'=') {
    if (why) *why = "no = after the value name";
    return std::nullopt;
  }
  return Trim(s.substr(1));
}

// A value line whose hex data goes on over the next lines (a trailing backslash).
bool Continues(std::u16string_view rest) {
  return StartsWithFolded(rest, u"hex") && !rest.empty() && rest.back() == u'\\';
}

}  // namespace

struct RegFile::Index {
  std::u16string text;
  std::vector<std::pair<std::size_t, std::size_t>> lines;  // offset and length in `text`
  bool recognised = false;
  bool ansi = false;
  std::vector<RegFileProblem> fileProblems;  // of the file as a whole

  struct Section {
    std::u16string id;        // hive and folded path; empty when the line names no usable key
    std::size_t line = 0;     // of the [...] line
    std::size_t end = 0;      // the next section's line, or the end
    bool remove = false;      // [-...]
  };
  std::vector<Section> sections;
  std::unordered_map<std::u16string, std::vector<std::size_t>> byId;  // section numbers
  bool anyRemove = false;
  std::size_t firstSectionLine = 0;

  mutable std::mutex mutex;
  // The last section that makes a key strictly below each key, made at the first key that no
  // section names itself.
  mutable std::unordered_map<std::u16string_view, std::size_t> lastBelow;
  mutable bool belowMade = false;
  mutable std::unordered_map<std::u16string, std::unique_ptr<RegFileKey>> keys;

  // Parse's steps.
  bool decode(std::span<const std::uint8_t>& bytes);
  void splitLines();
  std::optional<std::size_t> readHeader(bool bom16, std::span<const std::uint8_t> bytes);
  bool addSection(std::size_t at, std::u16string_view sectionLine);
  void indexSections(std::size_t next);
  void sectionProblem(std::size_t at, std::u16string_view sectionLine,
                      std::vector<RegFileProblem>& out) const;

  std::u16string_view line(std::size_t i) const {
    return std::u16string_view(text).substr(lines[i].first, lines[i].second);
  }

  // The value line at `next - 1` into `key` (when given), with the lines that continue it;
  // `next` moves past those. Reports why a value is dropped to `problems` (when given).
  void value(std::size_t& next, RegFileKey* key, std::vector<RegFileProblem>* problems) const {
    const std::size_t at = next - 1;
    std::u16string name;
    std::string why;
    const auto rest = AfterName(Trim(line(at)), key ? &name : nullptr, &why);
    if (!rest) {
      if (problems) problems->push_back({at + 1, why});
      return;
    }
    std::u16string_view s = *rest;
    std::u16string joined;  // hex data continued over several lines
    if (Continues(s)) {
      joined = s.substr(0, s.size() - 1);
      while (next < lines.size()) {
        const std::u16string_view more = Trim(line(next++));
        if (!more.empty() && more.back() == u'\\') {
          joined += more.substr(0, more.size() - 1);
        } else {
          joined += more;
          break;
        }
      }
      s = joined;
    }
    if (s == u"-") {
      if (key) key->values.erase(Fold(name));
      return;
    }
    Data d = ParseData(s, ansi);
    if (!d.value) {
      if (problems) problems->push_back({at + 1, d.why});
      return;
    }
    if (key) {
      d.value->name = name;
      key->values[Fold(name)] = *std::move(d.value);
    }
  }

  // Values of the lines of section `n` into `key`.
  void fill(std::size_t n, RegFileKey& key) const {
    std::size_t next = sections[n].line + 1;
    while (next < sections[n].end) {
      const std::u16string_view l = Trim(line(next++));
      if (!l.empty() && (l.front() == u'"' || l.front() == u'@')) value(next, &key, nullptr);
    }
  }

  // The last section that deletes `id` or a key above it; sections before it no longer count.
  std::optional<std::size_t> lastRemoval(const std::u16string& id) const {
    if (!anyRemove) return std::nullopt;
    std::optional<std::size_t> last;
    for (std::size_t cut = id.find(u'\\'); ; cut = id.find(u'\\', cut + 1)) {
      const std::u16string prefix = cut == std::u16string::npos ? id : id.substr(0, cut);
      if (const auto it = byId.find(prefix); it != byId.end())
        for (const std::size_t n : it->second)
          if (sections[n].remove && (!last || n > *last)) last = n;
      if (cut == std::u16string::npos) break;
    }
    return last;
  }

  // Whether a section after `after` makes `id` or a key below it.
  bool made(const std::u16string& id, std::optional<std::size_t> after) const {
    if (const auto it = byId.find(id); it != byId.end())
      for (const std::size_t n : it->second)
        if (!sections[n].remove && (!after || n > *after)) return true;
    if (!belowMade) {
      // From the last section back: a key already seen was seen from a later section, and so
      // were all the keys above it.
      for (std::size_t n = sections.size(); n-- > 0;) {
        const std::u16string_view made = sections[n].id;
        if (sections[n].remove || made.empty()) continue;
        for (std::size_t cut = made.rfind(u'\\'); cut != std::u16string_view::npos && cut > 0;
             cut = made.rfind(u'\\', cut - 1)) {
          if (!lastBelow.emplace(made.substr(0, cut), n).second) break;
        }
      }
      belowMade = true;
    }
    const auto below = lastBelow.find(id);
    if (below != lastBelow.end() && (!after || below->second > *after)) return true;
    return false;
  }
};

RegFile::RegFile() : index_(std::make_unique<Index>()) {}
RegFile::~RegFile() = default;
RegFile::RegFile(RegFile&&) noexcept = default;
RegFile& RegFile::operator=(RegFile&&) noexcept = default;

namespace {

// Key ids: the hive, then the folded path without leading, trailing or doubled backslashes.
std::u16string KeyId(Hive hive, std::u16string_view path) {
  std::u16string id = hive == Hive::LocalMachine ? u"HKLM" : u"HKCU";
  const std::u16string normal = NormalKeyPath(path);
  if (!normal.empty()) id += u"\\" + Fold(normal);
  return id;
}

// UTF-16 text without its mark: ASCII characters with every second byte zero.
bool LooksLikeUtf16(std::span<const std::uint8_t> bytes) {
  const std::size_t n = std::min<std::size_t>(bytes.size(), 64) & ~std::size_t{1};
  if (n < 4) return false;
  for (std::size_t i = 0; i < n; i += 2)
    if (bytes[i] == 0 || bytes[i + 1] != 0) return false;
  return true;
}

}  // namespace

// The file's text: UTF-16 after regedit's byte-order mark, else UTF-8 or the ANSI code page.
// Whether it had the UTF-16 mark; `bytes` loses a UTF-8 mark.
bool RegFile::Index::decode(std::span<const std::uint8_t>& bytes) {
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
    if constexpr (std::endian::native == std::endian::little) {
      text.resize((bytes.size() - 2) / 2);
      std::memcpy(text.data(), bytes.data() + 2, text.size() * 2);
    } else {
      text = Utf16LeToWide(bytes.subspan(2));
    }
    return true;
  }
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
    bytes = bytes.subspan(3);
  const std::string_view narrow(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // REGEDIT4 files are in the ANSI code page; a file that is well-formed UTF-8 was written by
  // an editor that speaks it.
  if (auto utf8 = StrictUtf8ToWide(narrow)) text = *std::move(utf8);
  else text = Cp1252ToWide(narrow);
  return false;
}

// Lines end at CR LF, LF or a lone CR.
void RegFile::Index::splitLines() {
  const std::u16string_view all = text;
  std::size_t start = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i] == u'\n' || all[i] == u'\r') {
      lines.emplace_back(start, i - start);
      if (all[i] == u'\r' && i + 1 < all.size() && all[i + 1] == u'\n') ++i;
      start = i + 1;
    }
  }
  if (start < all.size()) lines.emplace_back(start, all.size() - start);
}

// The line after the header, or nothing (with the file's problem) when there is none.
std::optional<std::size_t> RegFile::Index::readHeader(bool bom16,
                                                      std::span<const std::uint8_t> bytes) {
  std::size_t next = 0;
  while (next < lines.size() && Trim(line(next)).empty()) ++next;
  if (next == lines.size()) {
    fileProblems.push_back({1, "empty: no \"Windows Registry Editor Version 5.00\" or \"REGEDIT4\" header"});
    return std::nullopt;
  }
  const std::u16string_view header = Trim(line(next++));
  if (header == u"REGEDIT4") {
    ansi = true;
  } else if (header != u"Windows Registry Editor Version 5.00") {
    if (!bom16 && LooksLikeUtf16(bytes))
      fileProblems.push_back({1, "UTF-16 text without the byte-order mark (FF FE) regedit writes"});
    else
      fileProblems.push_back({next, "not a registry file: the first line is \"" + Ascii(header) +
                                        "\", not \"Windows Registry Editor Version 5.00\" or \"REGEDIT4\""});
    return std::nullopt;
  }
  recognised = true;
  return next;
}

// The [...] line `sectionLine` at `at` as the next section; whether its values belong to a key.
bool RegFile::Index::addSection(std::size_t at, std::u16string_view sectionLine) {
  if (!sections.empty()) sections.back().end = at;
  else firstSectionLine = at;
  Section& section = sections.emplace_back();
  section.line = at;
  section.end = lines.size();
  const std::size_t close = sectionLine.rfind(u']');
  if (close == std::u16string_view::npos) return false;
  std::u16string_view inside = sectionLine.substr(1, close - 1);
  section.remove = !inside.empty() && inside.front() == u'-';
  if (section.remove) inside.remove_prefix(1);
  const std::size_t slash = inside.find(u'\\');
  const auto hive = HiveNamed(inside.substr(0, slash));
  if (!hive) return false;
  const std::u16string_view path =
      slash == std::u16string_view::npos ? std::u16string_view() : inside.substr(slash + 1);
  section.id = KeyId(*hive, path);
  // A hive is never deleted.
  if (section.remove && section.id.find(u'\\') == std::u16string::npos) section.id.clear();
  if (!section.id.empty()) {
    byId[section.id].push_back(sections.size() - 1);
    anyRemove = anyRemove || section.remove;
  }
  return !section.remove;
}

// Only the section lines are read now; a hex value's continuation lines are passed over so that
// none of them is ever taken for a section.
void RegFile::Index::indexSections(std::size_t next) {
  firstSectionLine = lines.size();
  bool inKey = false;
  while (next < lines.size()) {
    const std::size_t at = next++;
    const std::u16string_view l = Trim(line(at));
    if (l.empty() || l.front() == u';' || l.front() == u'#') continue;
    if (l.front() == u'[') {
      inKey = addSection(at, l);
      continue;
    }
    if (!inKey || (l.front() != u'"' && l.front() != u'@')) continue;
    if (const auto rest = AfterName(l, nullptr, nullptr); rest && Continues(*rest)) {
      while (next < lines.size()) {
        const std::u16string_view more = Trim(line(next++));
        if (more.empty() || more.back() != u'\\') break;
      }
    }
  }
}

RegFile RegFile::Parse(std::span<const std::uint8_t> bytes) {
  RegFile file;
  Index& x = *file.index_;
  const bool bom16 = x.decode(bytes);
  x.splitLines();
  if (const auto next = x.readHeader(bom16, bytes)) x.indexSections(*next);
  return file;
}

bool RegFile::recognised() const { return index_->recognised; }

const RegFileKey* RegFile::find(Hive hive, std::u16string_view path) const {
  static const RegFileKey kHiveRoot;
  const Index& x = *index_;
  const std::u16string id = KeyId(hive, path);
  std::lock_guard lock(x.mutex);
  if (const auto it = x.keys.find(id); it != x.keys.end()) return it->second.get();
  const auto removal = x.lastRemoval(id);
  std::unique_ptr<RegFileKey> key;
  if (x.made(id, removal)) {
    key = std::make_unique<RegFileKey>();
    if (const auto it = x.byId.find(id); it != x.byId.end())
      for (const std::size_t n : it->second)
        if (!x.sections[n].remove && (!removal || n > *removal)) x.fill(n, *key);
  }
  const RegFileKey* found = key.get();
  x.keys.emplace(id, std::move(key));
  if (found == nullptr && id.find(u'\\') == std::u16string::npos) return &kHiveRoot;  // the hive always opens
  return found;
}

// Why the [...] line `sectionLine` at `at` names no key whose values are read, if it names none.
void RegFile::Index::sectionProblem(std::size_t at, std::u16string_view sectionLine,
                                    std::vector<RegFileProblem>& out) const {
  const auto section = std::lower_bound(
      sections.begin(), sections.end(), at,
      [](const Section& s, std::size_t l) { return s.line < l; });
  if (section == sections.end() || !section->id.empty()) return;
  const std::size_t close = sectionLine.rfind(u']');
  if (close == std::u16string_view::npos) {
    out.push_back({at + 1, "the key name is not closed with ]: its values are not read"});
    return;
  }
  std::u16string_view inside = sectionLine.substr(1, close - 1);
  if (!inside.empty() && inside.front() == u'-') inside.remove_prefix(1);
  const std::u16string_view hive = inside.substr(0, inside.find(u'\\'));
  if (HiveNamed(hive)) out.push_back({at + 1, "a hive cannot be deleted"});
  else out.push_back({at + 1, "hive " + Ascii(hive) + " is not simulated (HKEY_LOCAL_MACHINE and "
                              "HKEY_CURRENT_USER are): its keys are not read"});
}

std::vector<RegFileProblem> RegFile::problems() const {
  const Index& x = *index_;
  std::vector<RegFileProblem> out = x.fileProblems;
  if (!x.recognised) return out;
  for (std::size_t next = 0; next < x.lines.size();) {
    const std::size_t at = next++;
    const std::u16string_view line = Trim(x.line(at));
    if (at < x.firstSectionLine) {
      if (!line.empty() && (line.front() == u'"' || line.front() == u'@'))
        out.push_back({at + 1, "a value before the first key"});
      continue;
    }
    if (line.empty() || line.front() == u';' || line.front() == u'#') continue;
    if (line.front() == u'[') {
      x.sectionProblem(at, line, out);
      continue;
    }
    if (line.front() == u'"' || line.front() == u'@') {
      x.value(next, nullptr, &out);
      continue;
    }
    out.push_back({at + 1, "neither a key, a value nor a comment: \"" + Ascii(line) + "\""});
  }
  return out;
}

namespace {

constexpr std::u16string_view kSoftware = u"software";
constexpr std::u16string_view kWow64Node = u"wow6432node";

// `path`'s first component, folded, and the rest after its separator.
std::pair<std::u16string, std::u16string_view> FirstPart(std::u16string_view path) {
  const std::size_t slash = path.find(u'\\');
  std::u16string first(path.substr(0, slash));
  for (auto& c : first)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return {first, slash == std::u16string_view::npos ? std::u16string_view() : path.substr(slash + 1)};
}

}  // namespace

bool HoldsWow64View(const RegFile& file) {
  return file.find(Hive::LocalMachine, u"Software\\WOW6432Node") != nullptr;
}

std::u16string Wow64Path(const RegFile& file, Hive hive, std::u16string_view path) {
  if (hive != Hive::LocalMachine || !HoldsWow64View(file)) return std::u16string(path);
  const auto [first, rest] = FirstPart(path);
  if (first != kSoftware) return std::u16string(path);
  if (FirstPart(rest).first == kWow64Node) return std::u16string(path);  // named as it is
  return std::u16string(path.substr(0, first.size())) + u"\\WOW6432Node" +
         (rest.empty() ? std::u16string() : u"\\" + std::u16string(rest));
}

}  // namespace dravik::platform::host
