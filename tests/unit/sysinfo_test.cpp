#include <gtest/gtest.h>

#include "fake_platform.h"
#include "sysinfo/country.h"
#include "sysinfo/oem_config.h"

namespace dravik {
namespace {

using testing::FakeLibrary;

constexpr char16_t kIni[] = u"c:\\ZN\\Bin\\quarel.ini";

struct OemCase {
  const char* name;
  std::optional<std::u16string> brand, sku;
  int brym, icon;
};

TEST(OemConfig, BrandAndSkuDecideBrymAndDesktopIcon) {
  const std::vector<OemCase> cases = {
      {"Tremonte with a model number, any SKU", u"tReMoNtE 5000", u"QR7", 1, 1},
      {"Brym and Premium, no SKU", u"brym premium", std::nullopt, 1, 0},
      {"Brym with the third code in lower case", u"Brym", u"wx5", 0, 0},
      {"Brym with the code cut short", u"Brym", u"WX", 1, 1},
      {"Brym with the code and one more character", u"Brym", u"WX55", 1, 1},
      {"Tremonte and Premium", u"TREMONTE PREMIUM", std::nullopt, 1, 0},
      {"neither word", u"Contoso", u"QR7", 0, 1},
      {"no brand at all", std::nullopt, std::nullopt, 0, 1},
  };
  for (const auto& c : cases) {
    FakeLibrary f;
    f.machine.addFile(kIni);
    if (c.brand) f.machine.setProfile(kIni, u"BIOS Strings", u"BrandName", *c.brand);
    if (c.sku) f.machine.setProfile(kIni, u"BIOS Strings", u"SKUOptionConfig", *c.sku);
    EXPECT_EQ(sysinfo::IsBrymPlatform(*f.lib), c.brym) << c.name;
    EXPECT_EQ(sysinfo::IsCreateDesktopIcon(*f.lib), c.icon) << c.name;
  }
}

TEST(OemConfig, InstallTypeFromOddFlagThenBurningFlag) {
  struct Case {
    std::optional<std::u16string> odd, burning;
    int expected;
  };
  const std::vector<Case> cases = {
      {u"3", u"0", 3}, {u"7", std::nullopt, 0}, {u"8", std::nullopt, 1}, {u"9", std::nullopt, 1},
      {u"10", std::nullopt, 2}, {u"03", u"1", 1}, {u"4", u"1", 1}, {u"4", std::nullopt, -1},
      {std::nullopt, u"2", 2}, {std::nullopt, u"0", 0}, {std::nullopt, u" 1", -1},
  };
  for (const auto& c : cases) {
    FakeLibrary f;
    f.machine.addFile(kIni);
    if (c.odd) f.machine.setProfile(kIni, u"BIOS Strings", u"ODDConfigurationFlag", *c.odd);
    if (c.burning) f.machine.setProfile(kIni, u"BIOS Strings", u"BurningFlag", *c.burning);
    EXPECT_EQ(sysinfo::GetCNBInstallType(*f.lib), c.expected);
  }
}

TEST(OemConfig, MissingFileGivesMinusOneEverywhereAndLeavesTheBrandAlone) {
  FakeLibrary f;
  std::u16string brand = u"untouched";
  EXPECT_EQ(sysinfo::IsBrymPlatform(*f.lib), -1);
  EXPECT_EQ(sysinfo::IsCreateDesktopIcon(*f.lib), -1);
  EXPECT_EQ(sysinfo::GetCNBInstallType(*f.lib), -1);
  EXPECT_EQ(sysinfo::GetBrandName(*f.lib, brand), -1);
  EXPECT_EQ(brand, u"untouched");
}

TEST(OemConfig, BrandNameAsTheFileHoldsIt) {
  FakeLibrary f;
  f.machine.addFile(kIni);
  std::u16string brand;
  EXPECT_EQ(sysinfo::GetBrandName(*f.lib, brand), 0);
  EXPECT_EQ(brand, u"");
  f.machine.setProfile(kIni, u"BIOS Strings", u"BrandName", u"Brym Premium x");
  EXPECT_EQ(sysinfo::GetBrandName(*f.lib, brand), 0);
  EXPECT_EQ(brand, u"Brym Premium x");
}

TEST(Country, NationCodeOrEnu) {
  FakeLibrary f;
  EXPECT_EQ(sysinfo::GetCountryAbbrName(*f.lib), "USA");
  f.machine.userGeo = 94;
  EXPECT_EQ(sysinfo::GetCountryAbbrName(*f.lib), "DEU");
  f.machine.userGeo = 12345;  // GetGeoInfoA fails and leaves the buffer
  EXPECT_EQ(sysinfo::GetCountryAbbrName(*f.lib), "ENU");
}

TEST(Country, NoNationSetMeansNoGeoInfoCall) {
  FakeLibrary f;
  f.machine.userGeo = -1;
  EXPECT_EQ(sysinfo::GetCountryAbbrName(*f.lib), "ENU");
  EXPECT_EQ(f.machine.geoInfoCalls, 0);
}

TEST(Country, WithoutTheGeoFunctionsTheAnswerIsEnu) {
  FakeLibrary f;
  f.machine.geoFunctionsPresent = false;
  EXPECT_EQ(sysinfo::GetCountryAbbrName(*f.lib), "ENU");
}

TEST(Country, ACodeThatFillsTheWholeBufferIsCutToFitTheCallersTwenty) {
  FakeLibrary f;
  f.machine.geoIso3[244] = std::string(19, 'X');
  EXPECT_EQ(sysinfo::GetCountryAbbrName(*f.lib), std::string(19, 'X'));
}

}  // namespace
}  // namespace dravik
