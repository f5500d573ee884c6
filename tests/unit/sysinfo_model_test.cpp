// The machine model code and platform text: the "Software\KXFlag" overrides, the WMI answers,
// and the bounds on texts that do not fit the 260-byte buffers.
#include <gtest/gtest.h>

#include "fake_platform.h"
#include "sysinfo/model.h"
#include "unicode/utf8.h"

namespace dravik {
namespace {

using platform::Hive;
using platform::Variant;
namespace win = platform::win;

constexpr char16_t kKey[] = u"Software\\KXFlag";
constexpr char16_t kCim[] = u"ROOT\\cimv2";

testing::WmiInstance Text(const std::u16string& property, const std::u16string& text) {
  return {{property, Variant{win::kVtBstr, text, {}, 0}}};
}
testing::WmiInstance Null(const std::u16string& property) {
  return {{property, Variant{win::kVtNull, {}, {}, 0}}};
}

void Models(testing::FakeLibrary& f, std::vector<testing::WmiInstance> instances) {
  f.machine.wmiClass(kCim, u"Win32_ComputerSystem") = std::move(instances);
}
void Boards(testing::FakeLibrary& f, std::vector<testing::WmiInstance> instances) {
  f.machine.wmiClass(kCim, u"Win32_BaseBoard") = std::move(instances);
}

TEST(Model, OverrideKeyAnswersWithoutAskingWmi) {
  struct Case {
    std::optional<std::uint32_t> value;
    int expected;
  };
  for (const Case c : {Case{7u, 7}, Case{0u, 0}, Case{0xFFFFFFFFu, -1}, Case{std::nullopt, 1}}) {
    testing::FakeLibrary f;
    Models(f, {Text(u"Model", u"Tremonte 5")});
    f.machine.createKey(Hive::LocalMachine, kKey);
    if (c.value) f.machine.setDword(Hive::LocalMachine, kKey, u"KXModel", *c.value);
    EXPECT_EQ(sysinfo::GetKXModel(*f.lib), c.expected);
    EXPECT_TRUE(f.machine.wmiQueries.empty());
    EXPECT_EQ(f.machine.faults.calls("wmi.coInitialize"), 0);
    EXPECT_TRUE(f.machine.open.allClosed());
  }
}

TEST(Model, CodeFromTheComputerSystemModels) {
  struct Case {
    std::vector<testing::WmiInstance> objects;
    int expected;
  };
  const std::vector<Case> cases = {
      {{Text(u"Model", u"Castavel Tremonte")}, 1},
      {{Text(u"Model", u"XR Castavel 2")}, 2},
      {{Text(u"Model", u"tremonte CASTAVEL")}, 0},  // case-sensitive
      {{Text(u"Model", u"Tremonte"), Text(u"Model", u"Other")}, 1},  // no match keeps the answer
      {{Text(u"Model", u"Castavel"), Text(u"Model", u"Tremonte")}, 1},
      {{Null(u"Model"), Text(u"Model", u"Tremonte")}, 0},  // not a string: the enumeration ends
      {{Text(u"Model", std::u16string(u"Board\0Tremonte", 14))}, 0},  // text ends at its NUL
      {{}, 0},
  };
  for (const auto& c : cases) {
    testing::FakeLibrary f;
    Models(f, c.objects);
    EXPECT_EQ(sysinfo::GetKXModel(*f.lib), c.expected);
    EXPECT_EQ(f.machine.wmiQueries,
              (std::vector<std::u16string>{u"ROOT\\cimv2|SELECT * FROM Win32_ComputerSystem"}));
    EXPECT_TRUE(f.machine.open.allClosed());
  }
}

TEST(Model, ModelNamesCountUpTo259Bytes) {
  for (const std::size_t at : {251u, 252u}) {
    testing::FakeLibrary f;
    Models(f, {Text(u"Model", std::u16string(at, u'x') + u"Tremonte" + std::u16string(40, u'y'))});
    EXPECT_EQ(sysinfo::GetKXModel(*f.lib), at == 251 ? 1 : 0) << at;
  }
}

TEST(Platform, OverrideTextComesFirst) {
  testing::FakeLibrary f;
  Boards(f, {Text(u"Product", u"Board 1")});
  f.machine.setString(Hive::LocalMachine, kKey, u"KXPlatform", u"Platform X\u00e9");
  std::optional<std::string> text;
  EXPECT_EQ(sysinfo::GetKXPlatform(*f.lib, text), 1);
  EXPECT_EQ(text, "Platform X\xe9");
  EXPECT_TRUE(f.machine.wmiQueries.empty());

  f.machine.setString(Hive::LocalMachine, kKey, u"KXPlatform", u"");
  text.reset();
  EXPECT_EQ(sysinfo::GetKXPlatform(*f.lib, text), 1);
  EXPECT_EQ(text, "");
  EXPECT_TRUE(f.machine.open.allClosed());
}

TEST(Platform, BoardProductFromWmiAnswersZero) {
  struct Case {
    bool emptyKey;
    std::vector<testing::WmiInstance> objects;
    std::optional<std::string> text;
  };
  const std::vector<Case> cases = {
      {false, {Text(u"Product", u"Board 1"), Text(u"Product", u"Board 2")}, "Board 2"},
      {true, {Text(u"Product", u"Board 1")}, "Board 1"},  // key without the value: WMI
      {false, {Text(u"Product", u"Board 1"), Null(u"Product"), Text(u"Product", u"B3")}, "Board 1"},
      {false, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    testing::FakeLibrary f;
    Boards(f, c.objects);
    if (c.emptyKey) f.machine.createKey(Hive::LocalMachine, kKey);
    std::optional<std::string> text;
    EXPECT_EQ(sysinfo::GetKXPlatform(*f.lib, text), 0);
    EXPECT_EQ(text, c.text);
    EXPECT_TRUE(f.machine.open.allClosed());
  }
}

TEST(ModelAndPlatform, EachWmiStepFailingGivesZeroAndWritesNothing) {
  for (const char* fault : {"wmi.coInitialize", "wmi.createLocator", "wmi.connectServer",
                            "wmi.setProxyBlanket", "wmi.execQuery"}) {
    testing::FakeLibrary f;
    Models(f, {Text(u"Model", u"Tremonte")});
    Boards(f, {Text(u"Product", u"Board 1")});
    f.machine.faults.fail(fault);
    EXPECT_EQ(sysinfo::GetKXModel(*f.lib), 0) << fault;
    std::optional<std::string> text;
    EXPECT_EQ(sysinfo::GetKXPlatform(*f.lib, text), 0) << fault;
    EXPECT_FALSE(text) << fault;
    EXPECT_TRUE(f.machine.open.allClosed()) << fault;  // COM uninitialised exactly when initialised
  }
}

TEST(Platform, LongTextsAreCutToFit259BytesAtACharacterBoundary) {
  struct Case {
    std::u16string value;  // stored as REG_SZ without a terminator
    bool doubleByte;
    std::size_t bytes;
  };
  const std::vector<Case> cases = {
      {std::u16string(260, u'p'), false, 259},  // fills the read buffer: no terminator read
      {std::u16string(259, u'\u3042'), true, 258},
      {u"a" + std::u16string(258, u'\u3042'), true, 259},
      {u"aa" + std::u16string(258, u'\u3042'), true, 258},
  };
  for (const auto& c : cases) {
    testing::FakeLibrary f;
    f.machine.doubleByteAnsi = c.doubleByte;
    f.machine.setValue(Hive::LocalMachine, kKey, u"KXPlatform", win::kRegSz, unicode::Utf16LeBytes(c.value));
    std::optional<std::string> text;
    EXPECT_EQ(sysinfo::GetKXPlatform(*f.lib, text), 1);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->size(), c.bytes);
  }

  // A value too large for the 520-byte read is read again whole, at the size the registry
  // reports, and cut: whatever its size, the override is the answer, never the board.
  for (const std::size_t chars : {std::size_t{260}, std::size_t{5000}, std::size_t{40000}, std::size_t{300000}}) {
    testing::FakeLibrary f;
    Boards(f, {Text(u"Product", std::u16string(300, u'b'))});
    f.machine.setString(Hive::LocalMachine, kKey, u"KXPlatform", std::u16string(chars, u'p'));
    std::optional<std::string> text;
    const int queries = f.machine.faults.calls("registry.query");
    EXPECT_EQ(sysinfo::GetKXPlatform(*f.lib, text), 1) << chars;
    EXPECT_EQ(text, std::string(259, 'p')) << chars;
    EXPECT_EQ(f.machine.faults.calls("registry.query") - queries, 2) << chars;  // the first, then whole
  }
}

}  // namespace
}  // namespace dravik
