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

void JsonWriter::member(std::string_view name) {
  if (!first_) out_ += ",";
  first_ = false;
  if (!open_.empty() && open_.back() == '{') out_ += JsonString(name) + ":";
}

JsonWriter& JsonWriter::begin(std::string_view name, char bracket) {
  member(name);
  out_ += bracket;
  open_ += bracket;
  first_ = true;
  return *this;
}

JsonWriter& JsonWriter::end(char bracket) {
  out_ += bracket;
  if (!open_.empty()) open_.pop_back();
  first_ = false;
  return *this;
}

JsonWriter& JsonWriter::open(std::string_view name) { return begin(name, '{'); }
JsonWriter& JsonWriter::close() { return end('}'); }
JsonWriter& JsonWriter::openList(std::string_view name) { return begin(name, '['); }
JsonWriter& JsonWriter::closeList() { return end(']'); }

JsonWriter& JsonWriter::text(std::string_view name, std::string_view value) {
  member(name);
  out_ += JsonString(value);
  return *this;
}

JsonWriter& JsonWriter::number(std::string_view name, std::int64_t value) {
  member(name);
  out_ += std::to_string(value);
  return *this;
}

JsonWriter& JsonWriter::raw(std::string_view json) {
  if (json.empty()) return *this;
  if (!first_) out_ += ",";
  out_ += json;
  first_ = false;
  return *this;
}

JsonWriter& JsonWriter::flag(std::string_view name, bool value) {
  member(name);
  out_ += value ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::null(std::string_view name) {
  member(name);
  out_ += "null";
  return *this;
}

}  // namespace dravik::unicode
