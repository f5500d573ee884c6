// JSON text, for the reports that the command and the capture write: the one writer of both.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dravik::unicode {

// A JSON string literal of UTF-8 text: quotes, backslashes and control characters escaped, the
// rest as it is (an ill-formed sequence becomes U+FFFD, so the output is always valid JSON).
[[nodiscard]] std::string JsonString(std::string_view utf8);

// JSON text, built in order: inside an object each value is a member under its name (an empty
// name too), inside a list or at the top an item, whose name is not used. Strings are UTF-8;
// control characters are escaped.
class JsonWriter {
 public:
  JsonWriter& open(std::string_view name = {});  // "{", as a member when named
  JsonWriter& close();
  JsonWriter& openList(std::string_view name = {});
  JsonWriter& closeList();
  JsonWriter& text(std::string_view name, std::string_view value);
  JsonWriter& number(std::string_view name, std::int64_t value);
  JsonWriter& flag(std::string_view name, bool value);
  JsonWriter& null(std::string_view name);
  // Members or items another writer made (its str()), spliced in as they stand.
  JsonWriter& raw(std::string_view json);
  std::string str() const { return out_; }

 private:
  void member(std::string_view name);
  JsonWriter& begin(std::string_view name, char bracket);
  JsonWriter& end(char bracket);
  std::string out_;
  std::string open_;  // '{' or '[' for each container not yet closed
  bool first_ = true;
};

}  // namespace dravik::unicode
