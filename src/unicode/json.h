// JSON string literals, for the reports that the command and the capture write.
#pragma once

#include <string>
#include <string_view>

namespace dravik::unicode {

// A JSON string literal of UTF-8 text: quotes, backslashes and control characters escaped, the
// rest as it is (an ill-formed sequence becomes U+FFFD, so the output is always valid JSON).
[[nodiscard]] std::string JsonString(std::string_view utf8);

}  // namespace dravik::unicode
