#include "report.h"

#include <cstdio>

#include "unicode/json.h"
#include "unicode/utf8.h"

namespace dravik::cli {

namespace {

// Windows-1252's characters at 0x80-0x9F; the undefined five as themselves (C1 controls).
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Through the one JSON writer, so that inspect, --list and the capture's manifest escape alike.
void WriteJson(const Node& n, std::string_view name, unicode::JsonWriter& out) {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) out.null(name);
        else if constexpr (std::is_same_v<T, bool>) out.flag(name, v);
        else if constexpr (std::is_same_v<T, std::int64_t>) out.number(name, v);
        else if constexpr (std::is_same_v<T, std::string>) out.text(name, v);
        else if constexpr (std::is_same_v<T, Fields>) {
          out.open(name);
          for (const auto& [key, value] : v) WriteJson(value, key, out);
          out.close();
        } else {
          out.openList(name);
          for (const auto& item : v) WriteJson(item, {}, out);
          out.closeList();
        }
      },
      n.value);
}

// For people: the text itself, only control characters and backslashes escaped.
std::string Shown(const std::string& s) {
  std::string out;
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02X", u);
      out += esc;
    } else if (c == '\\') {
      out += "\\\\";
    } else {
      out += c;
    }
  }
  return out;
}

std::string Scalar(const Node& n) {
  if (std::holds_alternative<std::monostate>(n.value)) return "-";
  if (const auto* b = std::get_if<bool>(&n.value)) return *b ? "yes" : "no";
  if (const auto* i = std::get_if<std::int64_t>(&n.value)) return std::to_string(*i);
  if (const auto* s = std::get_if<std::string>(&n.value)) return "\"" + Shown(*s) + "\"";
  return {};
}

void Text(const std::string& name, const Node& n, int depth) {
  const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
  if (const auto* f = std::get_if<Fields>(&n.value)) {
    std::printf("%s%s\n", indent.c_str(), name.c_str());
    for (const auto& [k, v] : *f) Text(k, v, depth + 1);
  } else if (const auto* items = std::get_if<Items>(&n.value)) {
    std::printf("%s%s\n", indent.c_str(), name.c_str());
    for (std::size_t i = 0; i < items->size(); ++i) {
      char label[24];
      std::snprintf(label, sizeof label, "[%zu]", i + 1);
      Text(label, (*items)[i], depth + 1);
    }
  } else {
    std::printf("%s%s:%*s %s\n", indent.c_str(), name.c_str(),
                static_cast<int>(name.size() < 23 ? 23 - name.size() : 0), "", Scalar(n).c_str());
  }
}

}  // namespace

std::string Json(const Node& node) {
  unicode::JsonWriter out;
  WriteJson(node, {}, out);
  return out.str();
}

void PrintText(const Fields& report) {
  for (const auto& [k, v] : report) Text(k, v, 0);
}

std::string BytesAsText(std::string_view bytes) {
  if (unicode::StrictUtf8ToWide(bytes)) return std::string(bytes);
  std::u16string wide;
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    wide.push_back(u >= 0x80 && u < 0xA0 ? kCp1252High[u - 0x80] : static_cast<char16_t>(u));
  }
  return unicode::WideToUtf8(wide);
}

const Node* Field(const Fields& fields, std::string_view key) {
  for (const auto& [k, v] : fields)
    if (k == key) return &v;
  return nullptr;
}

const Node* Field(const Node& node, std::string_view key) {
  const auto* fields = std::get_if<Fields>(&node.value);
  return fields ? Field(*fields, key) : nullptr;
}

namespace {

// A recursive-descent reader for the files the command itself reads back (capture.json,
// answers.json). They come from a customer's folder: depth is bounded, nothing is trusted.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  std::optional<Node> document() {
    auto n = value(0);
    blanks();
    if (!n || pos_ != text_.size()) return std::nullopt;
    return n;
  }

 private:
  static constexpr int kMaxDepth = 64;

  void blanks() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' ||
                                   text_[pos_] == '\r'))
      ++pos_;
  }
  bool take(char c) {
    blanks();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool word(std::string_view w) {
    if (text_.substr(pos_, w.size()) != w) return false;
    pos_ += w.size();
    return true;
  }

  std::optional<Node> value(int depth) {
    if (depth > kMaxDepth) return std::nullopt;
    blanks();
    if (pos_ >= text_.size()) return std::nullopt;
    const char c = text_[pos_];
    if (c == '{') return object(depth);
    if (c == '[') return list(depth);
    if (c == '"') {
      auto s = string();
      return s ? std::optional<Node>(Node(std::move(*s))) : std::nullopt;
    }
    if (word("true")) return Node(true);
    if (word("false")) return Node(false);
    if (word("null")) return Node();
    return number();
  }

  std::optional<Node> object(int depth) {
    ++pos_;
    Fields fields;
    if (take('}')) return Node(std::move(fields));
    do {
      blanks();
      auto key = string();
      if (!key || !take(':')) return std::nullopt;
      auto v = value(depth + 1);
      if (!v) return std::nullopt;
      fields.emplace_back(std::move(*key), std::move(*v));
    } while (take(','));
    if (!take('}')) return std::nullopt;
    return Node(std::move(fields));
  }

  std::optional<Node> list(int depth) {
    ++pos_;
    Items items;
    if (take(']')) return Node(std::move(items));
    do {
      auto v = value(depth + 1);
      if (!v) return std::nullopt;
      items.push_back(std::move(*v));
    } while (take(','));
    if (!take(']')) return std::nullopt;
    return Node(std::move(items));
  }

  std::optional<Node> number() {
    const std::size_t start = pos_;
    if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
    bool integral = true, digits = false;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c >= '0' && c <= '9') digits = true;
      else if (c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-') integral = false;
      else break;
      ++pos_;
    }
    const std::string t(text_.substr(start, pos_ - start));
    if (!digits) return std::nullopt;
    if (integral && t.size() <= 18) return Node(static_cast<std::int64_t>(std::stoll(t)));
    return Node(t);
  }

  std::optional<unsigned> hex4() {
    if (pos_ + 4 > text_.size()) return std::nullopt;
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[pos_++];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<unsigned>(c - 'A' + 10);
      else return std::nullopt;
    }
    return v;
  }

  std::optional<std::string> string() {
    if (pos_ >= text_.size() || text_[pos_] != '"') return std::nullopt;
    ++pos_;
    std::string out;
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (c == '"') return out;
      if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= text_.size()) return std::nullopt;
      const char e = text_[pos_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          // UTF-16 units; a pair is one character, an unpaired half becomes U+FFFD.
          std::u16string units;
          const auto unit = hex4();
          if (!unit) return std::nullopt;
          units += static_cast<char16_t>(*unit);
          if (*unit >= 0xD800 && *unit < 0xDC00 && word("\\u")) {
            const auto low = hex4();
            if (!low) return std::nullopt;
            units += static_cast<char16_t>(*low);
          }
          out += unicode::WideToUtf8(units);
          break;
        }
        default: return std::nullopt;
      }
    }
    return std::nullopt;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

std::optional<Node> ParseJson(std::string_view text) { return JsonReader(text).document(); }

}  // namespace dravik::cli
