#include "unicode/utf8.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace dravik::unicode {
namespace {

TEST(Utf8, DecodesWellFormedTextAndReplacesWhatIsNot) {
  struct Case {
    std::string utf8;
    std::u16string wide;
    bool wellFormed;
  };
  const std::vector<Case> cases = {
      {"plain", u"plain", true},
      {"Caf\xC3\xA9 \xE2\x82\xAC", u"Caf\u00E9 \u20AC", true},
      {"\xF0\x9F\x98\x80", u"\U0001F600", true},            // four bytes: a surrogate pair
      {"\xC0\xAF", u"\uFFFD\uFFFD", false},                   // overlong slash
      {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD", false},         // overlong, three bytes
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", false},         // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", false},  // above U+10FFFF
      {"ab\xE2\x82", u"ab\uFFFD\uFFFD", false},               // cut short at the end
      {"\xE2(x", u"\uFFFD(x", false},                         // a lead byte without its tail
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8ToWide(c.utf8), c.wide) << c.utf8;
    EXPECT_EQ(StrictUtf8ToWide(c.utf8).has_value(), c.wellFormed) << c.utf8;
  }
}

TEST(Utf8, EncodesPairsAndReplacesLoneSurrogates) {
  EXPECT_EQ(WideToUtf8(u"Caf\u00E9 \u20AC \U0001F600"), "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80");
  const std::u16string lone{u'a', static_cast<char16_t>(0xD800), u'b', static_cast<char16_t>(0xDC00)};
  EXPECT_EQ(WideToUtf8(lone), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  const std::u16string text = u"round \u00FC\U00010348 trip";
  EXPECT_EQ(Utf8ToWide(WideToUtf8(text)), text);
}

}  // namespace
}  // namespace dravik::unicode
