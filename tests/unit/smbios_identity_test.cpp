// The identity answers of the System Information structure: UUID text, country code, date and
// date code from the serial number, and the install-label flag.
#include <gtest/gtest.h>

#include "fake_platform.h"
#include "smbios/identity.h"
#include "smbios_builder.h"

namespace dravik {
namespace {

using testing::SmbiosBuilder;

constexpr std::array<std::uint8_t, 16> kUuid = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                                0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

struct Machine {
  Machine(const std::string& product, const std::string& serial, std::uint8_t major = 2,
          std::uint8_t minor = 7) {
    SmbiosBuilder b;
    b.biosInfo().systemInfo(product, serial, kUuid).endOfTable();
    testing::InstallSmbios(f.machine, major, minor, b.table());
  }
  testing::FakeLibrary f;
  Library& lib() { return *f.lib; }
};

std::string Ascii(const std::u16string& s) { return testing::Narrow(s); }

TEST(Identity, UuidTextKeepsItsFourGroupLayout) {
  struct Case {
    std::uint8_t major, minor;
    const char* text;
  };
  const std::vector<Case> cases = {
      {2, 7, "33221100-77665544-bbaa9988-ffeeddcc"},
      {2, 2, "33221100-77665544-bbaa9988-ffeeddcc"},
      {3, 0, "33221100-77665544-bbaa9988-ffeeddcc"},  // 3.x answers as 2.x does, not as 2.1
      {3, 1, "33221100-77665544-bbaa9988-ffeeddcc"},
      {2, 1, "00000000-00000000-00000000-00000000"},
  };
  for (const auto& c : cases) {
    Machine m("Any", "ABC9123456", c.major, c.minor);
    std::u16string uuid;
    ASSERT_EQ(smbios::GetUUID(m.lib(), uuid), 1);
    EXPECT_EQ(Ascii(uuid), c.text) << int{c.major} << "." << int{c.minor};
    EXPECT_EQ(uuid.size() + 1, smbios::kUuidChars);
    EXPECT_TRUE(m.f.machine.open.allClosed());
  }
}

TEST(Identity, DateFromTheSerialNumber) {
  struct Case {
    const char* serial;
    int result;
    const char* date;
  };
  const std::vector<Case> cases = {
      // The worked examples.
      {"ABC9123456", 1, "2009/3/19"},
      {"ABC0011234", 1, "2010/1/1"},
      {"ABC1525XYZ", 1, "2011/12/24"},
      {"ABC8091234", 1, "2008/2/26"},
      {"ABC12C3456", 1, "2012/1/15"},
      {"ABC12", 1, "2012/1/1"},
      // Week 53 ends the year: December 31, or December 30 in a leap year.
      {"ABC0531234", 1, "2010/12/31"},
      {"ABC8531234", 1, "2008/12/30"},
      {"ABC2531234", 1, "2002/12/31"},  // year digit 2 is 2002, not 2012
      // Leap years in the letter form: 2012 and 2000 (divisible by 400).
      {"ABC12Z", 1, "2012/6/24"},
      {"ABC00I", 1, "2000/2/26"},
      {"ABC01I", 1, "2001/2/26"},
      {"ABC12c", 1, "2012/1/1"},        // lower-case letter: week 0, counted as 1
      {"ABC1001234", 1, "2011/1/1"},    // week 00 counts as 1
      {"ABC1 71234", 1, "2011/2/12"},   // read like atoi: a leading space
      {"ABC1+71234", 1, "2011/2/12"},
      // Weeks that put the day outside the year.
      {"ABC1991234", -1, ""},
      {"ABC1541234", -1, ""},
      {"ABC1-51234", -1, ""},
      // Too short, blank.
      {"ABCD", -1, ""},
      {"    ", 0, ""},
  };
  for (const auto& c : cases) {
    Machine m("Any", c.serial);
    std::u16string date;
    EXPECT_EQ(smbios::GetDate(m.lib(), date), c.result) << c.serial;
    EXPECT_EQ(Ascii(date), c.date) << c.serial;
    EXPECT_LT(date.size(), smbios::kDateChars);
  }
}

TEST(Identity, DecodedDayStaysInsideItsYearForEveryDigitWeek) {
  for (int year = 0; year < 10; ++year) {
    for (int week = 0; week < 100; ++week) {
      const std::string serial = "ABC" + std::to_string(year) + (week < 10 ? "0" : "") +
                                 std::to_string(week) + "0000";
      const auto d = smbios::DecodeSerialDate(serial);
      EXPECT_EQ(d.has_value(), week <= 53) << serial;
    }
  }
  EXPECT_FALSE(smbios::DecodeSerialDate("ABC1"));  // no date code to read
}

// Found by the serial fuzz target: a serial too short to hold the date code.
TEST(Identity, DecodedDateOfAShortSerialIsNothing) {
  for (const char* serial : {"", "A", "ABC", "ABC1"})
    EXPECT_FALSE(smbios::DecodeSerialDate(serial)) << serial;
  EXPECT_TRUE(smbios::DecodeSerialDate("ABC1Z"));
}

TEST(Identity, CountryCodeAndRawData) {
  struct Case {
    const char* serial;
    int countryResult;
    const char* country;
    int rawResult;
    const char* raw;
  };
  const std::vector<Case> cases = {
      {"TW1525XYZ", 1, "TW", 1, "525"},
      {" CN12345", 1, " C", 1, "123"},  // positions count the leading space
      {"ABCD", 1, "AB", 1, "D"},
      {"ABC", 1, "AB", 1, ""},
      {"AB", 1, "AB", -1, ""},
      {"A", 1, "A", -1, ""},
      {"   ", 0, "", 0, ""},
      {"\t", 1, "\t", -1, ""},  // a tab is not blank here
  };
  for (const auto& c : cases) {
    Machine m("Any", c.serial);
    std::u16string country, raw;
    EXPECT_EQ(smbios::GetCountryCode(m.lib(), country), c.countryResult) << c.serial;
    EXPECT_EQ(Ascii(country), c.country) << c.serial;
    EXPECT_EQ(smbios::GetRawData(m.lib(), raw), c.rawResult) << c.serial;
    EXPECT_EQ(Ascii(raw), c.raw) << c.serial;
  }
}

TEST(Identity, InstallLabelFromTheProductName) {
  struct Case {
    std::string product;
    int expected;
  };
  const std::vector<Case> cases = {
      {"Brym 15", 0}, {"brym", 0}, {"x2xVorantis", 0}, {"Contoso", 1}, {"BRY M", 1},
      {std::string(259, 'x') + "BRYM", 1},  // beyond the 260-byte work buffer
      {std::string(255, 'x') + "BRYM", 0},
  };
  for (const auto& c : cases) {
    Machine m(c.product, "S");
    EXPECT_EQ(smbios::GetInstallLabelPrint(m.lib()), c.expected) << c.product.substr(0, 20);
  }
}

TEST(Identity, NoAnswerWithoutTheStringsOrTheTable) {
  Machine noStrings("", "");
  std::u16string text;
  EXPECT_EQ(smbios::GetCountryCode(noStrings.lib(), text), -1);
  EXPECT_EQ(smbios::GetDate(noStrings.lib(), text), -1);
  EXPECT_EQ(smbios::GetRawData(noStrings.lib(), text), -1);
  EXPECT_EQ(smbios::GetInstallLabelPrint(noStrings.lib()), -1);

  Machine old("Brym", "ABC9123456", 2, 0);  // 2.0: no field passes the gates
  EXPECT_EQ(smbios::GetDate(old.lib(), text), -1);
  EXPECT_EQ(smbios::GetInstallLabelPrint(old.lib()), -1);
  ASSERT_EQ(smbios::GetUUID(old.lib(), text), 1);
  EXPECT_EQ(Ascii(text), "00000000-00000000-00000000-00000000");

  testing::FakeLibrary none;
  EXPECT_EQ(smbios::GetUUID(*none.lib, text), -1);
  EXPECT_EQ(smbios::GetInstallLabelPrint(*none.lib), -1);
  none.machine.faults.fail("wmi.connectServer");
  EXPECT_EQ(smbios::GetDate(*none.lib, text), -1);
  EXPECT_TRUE(none.machine.open.allClosed());
}

TEST(Identity, BlankMeansSpacesOnly) {
  EXPECT_EQ(smbios::IsBlankString(""), 1);
  EXPECT_EQ(smbios::IsBlankString("    "), 1);
  EXPECT_EQ(smbios::IsBlankString(" \t "), 0);
  EXPECT_EQ(smbios::IsBlankString(" a "), 0);
}

}  // namespace
}  // namespace dravik
