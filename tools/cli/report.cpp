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

void AppendJson(const Node& n, std::string& out) {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) out += "null";
        else if constexpr (std::is_same_v<T, bool>) out += v ? "true" : "false";
        else if constexpr (std::is_same_v<T, std::int64_t>) out += std::to_string(v);
        else if constexpr (std::is_same_v<T, std::string>) out += JsonString(v);
        else if constexpr (std::is_same_v<T, Fields>) {
          out += "{";
          for (std::size_t i = 0; i < v.size(); ++i) {
            if (i) out += ",";
            out += JsonString(v[i].first) + ":";
            AppendJson(v[i].second, out);
          }
          out += "}";
        } else {
          out += "[";
          for (std::size_t i = 0; i < v.size(); ++i) {
            if (i) out += ",";
            AppendJson(v[i], out);
          }
          out += "]";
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
  std::string out;
  AppendJson(node, out);
  return out;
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

}  // namespace dravik::cli
