#include "unicode/json.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace dravik::unicode {
namespace {

// The one JSON writer: names only inside objects (an empty one too), items in lists, texts
// escaped and ill-formed UTF-8 replaced, so that what it writes is always JSON.
TEST(JsonWriter, WritesMembersInObjectsAndItemsInLists) {
  struct Case {
    const char* what;
    std::function<void(JsonWriter&)> write;
    std::string json;
  };
  const std::vector<Case> cases = {
      {"scalars", [](JsonWriter& w) { w.open().text("a", "x").number("b", -3).flag("c", true).null("d").close(); },
       R"({"a":"x","b":-3,"c":true,"d":null})"},
      {"nested", [](JsonWriter& w) {
         w.open().openList("l").text({}, "i").open().number("n", 1).close().closeList().open("o").close().close();
       }, R"({"l":["i",{"n":1}],"o":{}})"},
      {"an empty name in an object is still a member", [](JsonWriter& w) { w.open().text({}, "v").close(); },
       R"({"":"v"})"},
      {"a name in a list is not used", [](JsonWriter& w) { w.openList().number("ignored", 2).closeList(); }, "[2]"},
      {"escapes", [](JsonWriter& w) { w.openList().text({}, "q\"b\\n\n\x01\xff").closeList(); },
       "[\"q\\\"b\\\\n\\n\\u0001\xEF\xBF\xBD\"]"},
      {"spliced", [](JsonWriter& w) {
         JsonWriter items;
         items.open().number("s", 1).close().open().number("s", 2).close();
         w.open().openList("steps").raw(items.str()).closeList().close();
       }, R"({"steps":[{"s":1},{"s":2}]})"},
  };
  for (const auto& c : cases) {
    JsonWriter w;
    c.write(w);
    EXPECT_EQ(w.str(), c.json) << c.what;
  }
}

}  // namespace
}  // namespace dravik::unicode
