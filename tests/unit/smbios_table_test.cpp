// The table walk, the string sets and the three parsers, over tables built here; hostile tables
// give "not found" or an absent field and never a read outside the data.
#include <gtest/gtest.h>

#include "fake_platform.h"
#include "smbios/smbios_table.h"
#include "smbios_builder.h"

namespace dravik {
namespace {

using smbios::FindSMBiosStructure;
using smbios::GetSMBiosString;
using testing::Bytes;
using testing::SmbiosBuilder;

constexpr std::array<std::uint8_t, 16> kUuid = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                                0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

std::span<const std::uint8_t> Span(const Bytes& b) { return b; }

TEST(SmbiosWalk, TheFirstStructureIsNeverReturned) {
  SmbiosBuilder only;
  only.systemInfo("First", "S1").endOfTable();
  EXPECT_FALSE(FindSMBiosStructure(only.table(), 1));

  SmbiosBuilder second;
  second.systemInfo("First", "S1").systemInfo("Second", "S2").endOfTable();
  const auto record = smbios::ReadSystemInfo(second.table(), {2, 4});
  ASSERT_TRUE(record);
  EXPECT_EQ(record->productName, "Second");
}

TEST(SmbiosWalk, SkipsStructuresWithoutStringsAndWalksPastEndOfTable) {
  SmbiosBuilder b;
  b.biosInfo().add(0x80, {1, 2, 3}).endOfTable().oemStrings({"after the end"});
  // The structure without strings takes its Length plus two bytes.
  const auto bios = smbios::StructureAt(b.table(), 0);
  ASSERT_TRUE(bios);
  const std::size_t second = bios->formatted.size() + bios->strings.size();
  EXPECT_EQ(FindSMBiosStructure(b.table(), 0x80), second);
  EXPECT_EQ(FindSMBiosStructure(b.table(), 127), second + 7 + 2);
  const auto oem = smbios::ReadOemStrings(b.table());
  ASSERT_TRUE(oem);
  ASSERT_EQ(oem->strings.size(), 1u);
  EXPECT_EQ(oem->strings[0], "after the end");
}

TEST(SmbiosWalk, HostileTablesEndTheWalkAsNotFound) {
  SmbiosBuilder base;
  base.biosInfo();
  struct Case {
    const char* name;
    Bytes tail;
  };
  const std::vector<Case> cases = {
      {"header cut short", {1, 0x1B}},
      {"Length beyond the data", {1, 0xF0, 0, 0, 1, 0, 0}},
      {"Length below the header", {1, 2, 0, 0, 0, 0}},
      {"string set without its closing pair", {1, 8, 0, 0, 0, 1, 0, 1, 'A', 'B', 0}},
      {"nothing after the formatted area", {1, 8, 0, 0, 0, 1, 0, 1}},
  };
  for (const auto& c : cases) {
    Bytes table = base.table();
    table.insert(table.end(), c.tail.begin(), c.tail.end());
    EXPECT_FALSE(FindSMBiosStructure(table, 1)) << c.name;
    EXPECT_FALSE(smbios::ReadSystemInfo(table, {3, 4})) << c.name;
  }
  EXPECT_FALSE(FindSMBiosStructure({}, 1));
  // A first structure that is itself broken stops the walk before anything is returned.
  EXPECT_FALSE(FindSMBiosStructure(Bytes{0, 0xFF, 0, 0, 1, 27, 0, 0}, 1));
}

TEST(SmbiosStrings, NumberedFromOneAndBoundedByTheSet) {
  const Bytes set = {'o', 'n', 'e', 0, 't', 'w', 'o', 0, 0, 'x', 0, 0};
  EXPECT_EQ(GetSMBiosString(Span(set), 1), "one");
  EXPECT_EQ(GetSMBiosString(Span(set), 2), "two");
  EXPECT_FALSE(GetSMBiosString(Span(set), 0));
  EXPECT_FALSE(GetSMBiosString(Span(set), 3));  // beyond the set, not the next structure's
  const Bytes unterminated = {'a', 'b', 'c'};
  EXPECT_FALSE(GetSMBiosString(Span(unterminated), 1));
  const Bytes empty = {0, 0};
  EXPECT_FALSE(GetSMBiosString(Span(empty), 1));
}

TEST(SmbiosSystemInfo, VersionGatesCompareTheVersionAsAPair) {
  SmbiosBuilder b;
  b.biosInfo().systemInfo("Tremonte 5", "ABC9123456", kUuid).endOfTable();
  struct Case {
    std::uint8_t major, minor;
    bool names, uuid;
  };
  const std::vector<Case> cases = {
      {0, 0, false, false}, {2, 0, false, false}, {2, 1, true, false}, {2, 2, true, true},
      {2, 8, true, true},   {3, 0, true, true},   {3, 1, true, true},  {1, 9, false, false},
  };
  for (const auto& c : cases) {
    const auto r = smbios::ReadSystemInfo(b.table(), {c.major, c.minor});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->productName.has_value(), c.names) << int{c.major} << "." << int{c.minor};
    EXPECT_EQ(r->serialNumber.has_value(), c.names) << int{c.major} << "." << int{c.minor};
    EXPECT_EQ(r->uuid, (c.uuid ? kUuid : std::array<std::uint8_t, 16>{}))
        << int{c.major} << "." << int{c.minor};
  }
}

TEST(SmbiosSystemInfo, FieldsOnlyInsideTheFormattedArea) {
  // A 2.0-sized structure on 2.8 firmware: the bytes at 08h and on are its strings, not a UUID.
  SmbiosBuilder b;
  b.biosInfo().systemInfo("Short", "SER123", kUuid, 0x08).endOfTable();
  auto r = smbios::ReadSystemInfo(b.table(), {2, 8});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->productName, "Short");
  EXPECT_EQ(r->serialNumber, "SER123");
  EXPECT_EQ(r->uuid, (std::array<std::uint8_t, 16>{}));

  SmbiosBuilder tiny;
  tiny.biosInfo().systemInfo("Gone", "Gone", kUuid, 0x06).endOfTable();
  r = smbios::ReadSystemInfo(tiny.table(), {2, 8});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->productName, "Gone");
  EXPECT_FALSE(r->serialNumber);  // 07h lies beyond a Length of 6

  SmbiosBuilder enclosure;
  enclosure.biosInfo().enclosure(0x00020100, 0x0F).endOfTable();
  const auto e = smbios::ReadEnclosureInfo(enclosure.table(), {2, 8});
  ASSERT_TRUE(e);
  EXPECT_EQ(e->oemDefined, (std::array<std::uint8_t, 4>{}));
}

TEST(SmbiosSystemInfo, StringNumbersZeroOrBeyondTheSetLeaveTheFieldAbsent) {
  SmbiosBuilder b;
  Bytes fields(0x1B - 4, 0);
  fields[0] = 1;
  fields[1] = 0;  // product: none
  fields[3] = 9;  // serial: beyond the set
  b.biosInfo().add(1, fields, {"Maker"}).endOfTable();
  const auto r = smbios::ReadSystemInfo(b.table(), {2, 4});
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->productName);
  EXPECT_FALSE(r->serialNumber);
}

TEST(SmbiosEnclosure, OemFieldFrom24On) {
  SmbiosBuilder b;
  b.biosInfo().enclosure(0x44330211).endOfTable();
  for (auto [major, minor, taken] : std::vector<std::tuple<std::uint8_t, std::uint8_t, bool>>{
           {2, 3, false}, {2, 4, true}, {3, 0, true}}) {
    const auto e = smbios::ReadEnclosureInfo(b.table(), {major, minor});
    ASSERT_TRUE(e);
    const std::array<std::uint8_t, 4> expected =
        taken ? std::array<std::uint8_t, 4>{0x11, 0x02, 0x33, 0x44} : std::array<std::uint8_t, 4>{};
    EXPECT_EQ(e->oemDefined, expected)
        << int{major} << "." << int{minor};
  }
  SmbiosBuilder none;
  none.biosInfo().endOfTable();
  EXPECT_FALSE(smbios::ReadEnclosureInfo(none.table(), {2, 4}));
}

TEST(SmbiosOemStrings, CountAndStrings) {
  SmbiosBuilder b;
  b.biosInfo().oemStrings({}).endOfTable();
  auto r = smbios::ReadOemStrings(b.table());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->count, 0);
  EXPECT_TRUE(r->strings.empty());

  // A count beyond the set gives the strings that are there.
  SmbiosBuilder over;
  over.biosInfo().add(11, {5}, {"a", "b"}).endOfTable();
  r = smbios::ReadOemStrings(over.table());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->count, 5);
  EXPECT_EQ(r->strings, (std::vector<std::string_view>{"a", "b"}));
}

TEST(SmbiosQuery, StoresTheVersionAndTheLastArrayWins) {
  testing::FakeLibrary f;
  SmbiosBuilder first, second;
  first.biosInfo().systemInfo("First", "S1").endOfTable();
  second.biosInfo().systemInfo("Second", "S2").endOfTable();
  auto& instances = f.machine.wmiClass(u"ROOT\\WMI", u"MSSmBios_RawSMBiosTables");
  instances = {testing::SmbiosInstance(2, 3, first.table()),
               testing::SmbiosInstance(3, 2, second.table())};
  const auto data = smbios::QuerySMBiosTables(*f.lib);
  ASSERT_TRUE(data);
  EXPECT_EQ(data->bytes, second.table());
  EXPECT_EQ(f.lib->smbiosVersion.major, 3);
  EXPECT_EQ(f.lib->smbiosVersion.minor, 2);
  EXPECT_EQ(data->version.major, 3);
  EXPECT_EQ(data->version.minor, 2);
  EXPECT_TRUE(f.machine.open.allClosed());

  // An instance without an array ends the enumeration with no table; the versions stay.
  instances[1].erase(u"SMBiosData");
  instances[1].erase(u"SmbiosMajorVersion");
  EXPECT_FALSE(smbios::QuerySMBiosTables(*f.lib));
  EXPECT_EQ(f.lib->smbiosVersion.major, 2);
  EXPECT_EQ(f.lib->smbiosVersion.minor, 3);

  instances.clear();
  EXPECT_FALSE(smbios::QuerySMBiosTables(*f.lib));
  EXPECT_EQ(f.machine.wmiQueries.back(), u"ROOT\\WMI|SELECT * FROM MSSmBios_RawSMBiosTables");
  EXPECT_TRUE(f.machine.open.allClosed());
}

}  // namespace
}  // namespace dravik
