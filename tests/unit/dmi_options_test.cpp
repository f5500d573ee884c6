// The vendor DMI options: where "Velbrix.dll" is looked for, its four wrappers, and the CPC
// version, TV-out and burner answers from the OEM strings and the vendor library's texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "base/text.h"
#include "dmi/cpc_options.h"
#include "dmi/vendor_library.h"
#include "fake_platform.h"
#include "smbios_builder.h"

namespace dravik {
namespace {

using platform::OsVersion;
using testing::SmbiosBuilder;

// What the vendor library in the fake answers. Its functions are plain functions, so their
// behaviour lives here; every test starts from a fresh one (see Machine).
struct VendorState {
  std::string type1;
  std::string options;
  std::optional<std::uint32_t> type1Size, optionsSize;  // reported; default: text and NUL
  std::uint8_t optionsResult = 1;
  int type1Calls = 0, optionsCalls = 0;
  std::uint32_t optionsSizeGiven = 0;
};
VendorState vendor;

std::uint32_t Type1Size() { return vendor.type1Size.value_or(static_cast<std::uint32_t>(vendor.type1.size() + 1)); }
std::uint32_t OptionsSize() {
  return vendor.optionsSize.value_or(static_cast<std::uint32_t>(vendor.options.size() + 1));
}
// Writes no more than the size it reported, as its contract asks; a text longer than that is
// cut without its terminator.
int Type1(char* buffer) {
  ++vendor.type1Calls;
  std::memcpy(buffer, vendor.type1.c_str(), std::min<std::size_t>(vendor.type1.size() + 1, Type1Size()));
  return 0x55;  // ignored
}
std::uint8_t Options(char* buffer, std::uint32_t size) {
  ++vendor.optionsCalls;
  vendor.optionsSizeGiven = size;
  std::memcpy(buffer, vendor.options.c_str(), std::min<std::size_t>(vendor.options.size() + 1, size));
  return vendor.optionsResult;
}

template <class Fn>
void* Address(Fn fn) {
  return reinterpret_cast<void*>(fn);
}

const std::map<std::string, void*> kAllFunctions = {
    {"DLL_GETBUFFERSIZETYPE1_11", Address(&OptionsSize)},
    {"DLL_GETBUFFERSIZETYPE1", Address(&Type1Size)},
    {"DLL_GetType1Version", Address(&Type1)},
    {"DLL_GETALLOPTIONS", Address(&Options)},
};

struct Machine {
  explicit Machine(OsVersion version = {6, 0, 6002}) {
    vendor = VendorState{};
    f.machine.osVersion = version;
  }
  // The library file in `dir`, exporting `functions`.
  void installVendor(const std::u16string& dir = u"C:\\Program Files\\Vendor",
                     std::map<std::string, void*> functions = kAllFunctions) {
    const std::u16string path = dir + u"\\Velbrix.dll";
    f.machine.addFile(path, {'M', 'Z'});
    f.machine.libraryFiles[path] = std::move(functions);
  }
  void oemStrings(const std::vector<std::string>& strings) {
    SmbiosBuilder b;
    b.biosInfo().oemStrings(strings).endOfTable();
    testing::InstallSmbios(f.machine, 2, 7, b.table());
  }
  void noOemStrings() {
    SmbiosBuilder b;
    b.biosInfo().endOfTable();
    testing::InstallSmbios(f.machine, 2, 7, b.table());
  }
  testing::FakeLibrary f;
  Library& lib() { return *f.lib; }
  std::size_t loads() const { return f.machine.libraryLoads.size(); }
};

TEST(DmiOptions, FbyteFieldRunsFromTheMarkerToTheFirstDot) {
  struct Case {
    std::string text, field;
  };
  const std::vector<Case> cases = {
      {"xxFBYTE=5b4N.yy.", "FBYTE=5b4N"},
      {"FBYTE.", "FBYTE"},
      {"FBYTE5b", ""},          // no "." after it
      {"a.bFBYTE5c", ""},       // the "." before it does not count
      {"fbyte=5b.", ""},        // the marker is matched in its own case
      {"", ""},
      {"FBYTE1FBYTE2.", "FBYTE1FBYTE2"},
  };
  for (const auto& c : cases) EXPECT_EQ(dmi::FbyteField(c.text), c.field) << c.text;
  // The keywords are matched upper-cased as the C locale does it: only a to z change.
  EXPECT_EQ(AsciiUpper<char>("cds_e-\xe4z{"), "CDS_E-\xe4Z{");
}

TEST(DmiOptions, CpcVersionFromTheOemStrings) {
  struct Case {
    std::vector<std::string> strings;
    int expected;
  };
  const std::vector<Case> cases = {
      {{"CDS_E CDS_D CDS_P BDRW"}, 0},
      {{"cds_e"}, 0},                           // keywords in any case
      {{"CDS_D", "FBYTE=5b."}, 0},              // "5b" over "CDS_D"
      {{"CDS_D", "FBYTE=5c4N."}, 1},            // "CDS_D" over "5c"
      {{"CDS_D"}, 1},
      {{"CDS_D HDRBDRW"}, 4},
      {{"CDS_D bdrw"}, 4},
      {{"CDS_P", "FBYTE=5c."}, 1},              // "5c" over "CDS_P"
      {{"CDS_P", "FBYTE=5c4N."}, 4},
      {{"CDS_P", "FBYTE=5j5c."}, 4},
      {{"CDS_P", "FBYTE=4N5d."}, 3},            // "CDS_P" over the field's codes
      {{"CDS_P BDRW", "FBYTE=5d."}, 2},
      {{"FBYTE=4N."}, 2},
      {{"FBYTE=x5j."}, 2},
      {{"FBYTE=5d."}, 3},
      {{"FBYTE=", "5", "b", "."}, 0},           // the field runs on into later strings
      {{"FBYTE=5b"}, -1},                        // no "." after "FBYTE": no field
      {{"5b.4N.5d FBYTE."}, -1},                 // codes outside the field
      {{"FBYTE=5B4n5D."}, -1},                   // codes in another case
      {{"fbyte=5b."}, -1},
      {{"CD", "S_", "E"}, 0},                    // a keyword across strings
      {{"xCDS_", "Dy", "HDRB", "DRW"}, 4},
      {{}, -1},
      {{"nothing here"}, -1},
  };
  for (const auto& c : cases) {
    Machine m({6, 1, 7601});
    m.oemStrings(c.strings);
    EXPECT_EQ(dmi::GetCPCVersion(m.lib()), c.expected) << ::testing::PrintToString(c.strings);
    EXPECT_EQ(m.loads(), 0u);
    EXPECT_TRUE(m.f.machine.open.allClosed());
  }
}

TEST(DmiOptions, CpcVersionFromTheVendorLibrary) {
  struct Case {
    std::string type1;
    int expected;
  };
  const std::vector<Case> cases = {
      {"CDS_E CDS_D", 0},      {"x-cds_e", 0},        {"CDS_D", 1},
      {"CDS_D HDRBDRW", 1},    // a writer counts only in the OEM strings
      {"CDS_P", 3},            {"CDS_P HDRBDRW", 2},  {"CDS_P bdrw", 2},
      {"FBYTE=5b.", -1},       {"", -1},
  };
  for (const auto& c : cases) {
    Machine m;
    m.noOemStrings();
    m.installVendor();
    vendor.type1 = c.type1;
    EXPECT_EQ(dmi::GetCPCVersion(m.lib()), c.expected) << c.type1;
    EXPECT_EQ(m.loads(), 2u);  // the size query and the read are two loads
    EXPECT_TRUE(m.f.machine.open.allClosed());
  }
}

TEST(DmiOptions, WindowsVersionChoosesTheSources) {
  struct Case {
    OsVersion version;
    bool oemAnswers;
    int expected;
    std::size_t loads;
  };
  const std::vector<Case> cases = {
      {{5, 1, 2600}, true, -1, 0},  {{5, 1, 2600}, false, -1, 0},
      {{6, 0, 6002}, true, 0, 0},   {{6, 0, 6002}, false, 3, 2},
      {{6, 1, 7601}, true, 0, 0},   {{6, 1, 7601}, false, -1, 0},
      {{10, 0, 19045}, true, 0, 0}, {{10, 0, 19045}, false, -1, 0},
  };
  for (const auto& c : cases) {
    Machine m(c.version);
    c.oemAnswers ? m.oemStrings({"CDS_E"}) : m.oemStrings({"no keyword"});
    m.installVendor();
    vendor.type1 = "CDS_P";
    vendor.options = "TVOUT NTSC";
    const std::string label = std::to_string(c.version.major) + "." + std::to_string(c.version.minor);
    EXPECT_EQ(dmi::GetCPCVersion(m.lib()), c.expected) << label;
    EXPECT_EQ(m.f.machine.wmiQueries.size(), c.version.major >= 6 ? 1u : 0u) << label;
    EXPECT_EQ(m.loads(), c.loads) << label;
    EXPECT_EQ(dmi::GetCPCTVOut(m.lib()), c.version.major == 6 && c.version.minor == 0 ? 0 : -1) << label;
    EXPECT_EQ(dmi::GetBurnerType(m.lib()), -1) << label;
    EXPECT_TRUE(m.f.machine.open.allClosed());
  }
  // A failed version call reads as 0.0.
  Machine m;
  m.oemStrings({"CDS_E"});
  m.installVendor();
  m.f.machine.faults.fail("system.version");
  EXPECT_EQ(dmi::GetCPCVersion(m.lib()), -1);
  EXPECT_EQ(dmi::GetCPCTVOut(m.lib()), -1);
  EXPECT_EQ(m.loads(), 0u);
}

TEST(DmiOptions, TvOutFromTheAllOptionsText) {
  struct Case {
    std::string options;
    int expected;
  };
  const std::vector<Case> cases = {
      {"TVOUT NTSC", 0},     {"tvout;pal", 1},       {"TVOUT PAL NTSC", 0},  // NTSC wins
      {"TVOUTNEPAL", 1},     // a longer word that holds "PAL"
      {"NTSC PAL", -1},      {"TVOUT SECAM", -1},    {"", -1},
  };
  for (const auto& c : cases) {
    Machine m;
    m.installVendor();
    vendor.options = c.options;
    EXPECT_EQ(dmi::GetCPCTVOut(m.lib()), c.expected) << c.options;
    // An empty text needs a buffer of one byte, which the reader is not called with.
    EXPECT_EQ(vendor.optionsSizeGiven, c.options.empty() ? 0 : c.options.size() + 1);
    EXPECT_EQ(m.loads(), c.options.empty() ? 1u : 2u);
    EXPECT_TRUE(m.f.machine.open.allClosed());
  }
}

TEST(DmiOptions, BurnerTypeFromTheFbyteField) {
  struct Case {
    std::vector<std::string> strings;
    int expected;
  };
  const std::vector<Case> cases = {
      {{"FBYTE=3P3Q5h5j."}, 3}, {{"FBYTE=3P5h3Q."}, 2}, {{"FBYTE=3P3Q."}, 1},
      {{"FBYTE=3P."}, 0},       {{"FBYTE=", "5", "j."}, 3},
      {{"5j FBYTE=3P."}, 0},    // outside the field
      {{"FBYTE=5J5H3q3p."}, -1}, {{"FBYTE=5j"}, -1}, {{"CDS_E"}, -1},
  };
  for (const auto& c : cases) {
    for (const OsVersion v : {OsVersion{5, 1, 2600}, OsVersion{6, 0, 6002}, OsVersion{10, 0, 19045}}) {
      Machine m(v);
      m.oemStrings(c.strings);
      EXPECT_EQ(dmi::GetBurnerType(m.lib()), c.expected) << ::testing::PrintToString(c.strings);
      EXPECT_TRUE(m.f.machine.open.allClosed());
    }
  }
  Machine noStructure;
  noStructure.noOemStrings();
  EXPECT_EQ(dmi::GetBurnerType(noStructure.lib()), -1);
  Machine noWmi;
  noWmi.oemStrings({"FBYTE=5j."});
  noWmi.f.machine.faults.fail("wmi.connectServer");
  EXPECT_EQ(dmi::GetBurnerType(noWmi.lib()), -1);
  EXPECT_TRUE(noWmi.f.machine.open.allClosed());
}

TEST(DmiOptions, LibraryIsLookedForBesideThisLibraryThenInTheSystemDirectoryOnly) {
  struct Case {
    std::vector<std::u16string> holders;  // directories that hold the file
    std::optional<std::u16string> loaded;
  };
  // Dravik.dll lies in C:\\Program Files\\Vendor; the set-up program runs from a download
  // folder; C:\\Tools and D:\\Bin stand for PATH entries.
  const std::vector<Case> cases = {
      // beside Dravik.dll first: where a set-up unpacks both
      {{u"C:\\Program Files\\Vendor", u"C:\\WINDOWS\\system32"},
       u"C:\\Program Files\\Vendor\\Velbrix.dll"},
      {{u"C:\\Downloads", u"C:\\WINDOWS\\system32", u"C:\\Tools"},
       u"C:\\WINDOWS\\system32\\Velbrix.dll"},
      {{u"C:\\WINDOWS", u"C:\\WINDOWS\\system32"}, u"C:\\WINDOWS\\system32\\Velbrix.dll"},
      // planted beside the set-up program, or anywhere else: never loaded
      {{u"C:\\Downloads"}, std::nullopt},
      {{u"C:\\WINDOWS", u"C:\\Tools", u"D:\\Bin"}, std::nullopt},
      {{u"."}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    Machine m;
    for (const auto& dir : c.holders) m.installVendor(dir);
    EXPECT_EQ(dmi::FindVendorLibrary(m.lib()), c.loaded);
    vendor.options = "TVOUT PAL";
    EXPECT_EQ(dmi::GetCPCTVOut(m.lib()), c.loaded ? 1 : -1);
    if (c.loaded) {
      EXPECT_EQ(m.f.machine.libraryLoads, (std::vector<std::u16string>{*c.loaded, *c.loaded}));
    } else {
      EXPECT_TRUE(m.f.machine.libraryLoads.empty());
    }
  }
  // Without its own file name the library looks in the system directory alone.
  Machine unnamed;
  unnamed.f.machine.faults.fail("system.moduleFileName");
  unnamed.installVendor(u"C:\\WINDOWS");
  EXPECT_EQ(dmi::FindVendorLibrary(unnamed.lib()), std::nullopt);
  unnamed.installVendor(u"C:\\WINDOWS\\system32");
  EXPECT_EQ(dmi::FindVendorLibrary(unnamed.lib()), u"C:\\WINDOWS\\system32\\Velbrix.dll");
  // Under WOW64 the loader's system directory, not the native one that programs are run from.
  Machine wow64;
  wow64.f.machine.systemDirectory = u"C:\\WINDOWS\\Sysnative";
  wow64.f.machine.librarySystemDirectory = u"C:\\WINDOWS\\system32";
  wow64.installVendor(u"C:\\WINDOWS\\system32");
  wow64.installVendor(u"C:\\WINDOWS\\Sysnative");
  EXPECT_EQ(dmi::FindVendorLibrary(wow64.lib()), u"C:\\WINDOWS\\system32\\Velbrix.dll");
}

TEST(DmiOptions, WrappersWithoutTheLibraryOrItsFunctions) {
  {  // no library anywhere
    Machine m;
    m.noOemStrings();
    std::vector<char> buffer(8, 'x');
    EXPECT_EQ(dmi::QueryAllOptionsSize(m.lib()), 0u);
    EXPECT_EQ(dmi::QueryType1VersionSize(m.lib()), 0u);
    EXPECT_EQ(dmi::ReadType1Version(m.lib(), buffer), 0);
    EXPECT_EQ(buffer[0], '\0');
    buffer[0] = 'x';
    EXPECT_EQ(dmi::ReadAllOptions(m.lib(), buffer), 0);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(dmi::GetCPCVersion(m.lib()), -1);
    EXPECT_EQ(dmi::GetCPCTVOut(m.lib()), -1);
  }
  {  // the file is there but does not load
    Machine m;
    m.f.machine.addFile(u"C:\\Program Files\\Vendor\\Velbrix.dll");
    EXPECT_EQ(dmi::QueryType1VersionSize(m.lib()), 0u);
    EXPECT_EQ(m.loads(), 1u);
  }
  {  // a library without any of the four functions
    Machine m;
    m.noOemStrings();
    m.installVendor(u"C:\\Program Files\\Vendor", {});
    std::vector<char> buffer(8, 'x');
    EXPECT_EQ(dmi::QueryAllOptionsSize(m.lib()), 0u);
    EXPECT_EQ(dmi::QueryType1VersionSize(m.lib()), 0u);
    EXPECT_EQ(dmi::ReadType1Version(m.lib(), buffer), 1);  // the text stays empty
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(dmi::ReadAllOptions(m.lib(), buffer), 0);
    EXPECT_EQ(dmi::GetCPCVersion(m.lib()), -1);
    EXPECT_EQ(dmi::GetCPCTVOut(m.lib()), -1);
    EXPECT_TRUE(m.f.machine.open.allClosed());
  }
  {  // sizes there, readers missing
    Machine m;
    m.noOemStrings();
    m.installVendor(u"C:\\Program Files\\Vendor", {{"DLL_GETBUFFERSIZETYPE1_11", Address(&OptionsSize)},
                                   {"DLL_GETBUFFERSIZETYPE1", Address(&Type1Size)}});
    vendor.type1 = "CDS_E";
    vendor.options = "TVOUT NTSC";
    EXPECT_EQ(dmi::GetCPCVersion(m.lib()), -1);
    EXPECT_EQ(dmi::GetCPCTVOut(m.lib()), -1);
    EXPECT_EQ(vendor.type1Calls + vendor.optionsCalls, 0);
  }
}

TEST(DmiOptions, VendorFailureValues) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    int cpc, tv;
    int readerCalls;
  };
  const std::vector<Case> cases = {
      {"sizes 0", [] { vendor.type1Size = 0; vendor.optionsSize = 0; }, -1, -1, 0},
      {"size 1", [] { vendor.type1Size = 1; vendor.optionsSize = 1; }, -1, -1, 1},  // type-1 reads ""
      {"options say false", [] { vendor.optionsResult = 0; }, 3, -1, 2},
      {"other non-zero byte", [] { vendor.optionsResult = 0x80; }, 3, 0, 2},
      // texts that do not fit the size reported: not terminated inside it, so no answer
      {"unterminated", [] { vendor.type1Size = 5; vendor.optionsSize = 10; }, -1, -1, 2},
  };
  for (const auto& c : cases) {
    Machine m;
    m.noOemStrings();
    m.installVendor();
    vendor.type1 = "CDS_P";
    vendor.options = "TVOUT NTSC";
    c.arrange();
    EXPECT_EQ(dmi::GetCPCVersion(m.lib()), c.cpc) << c.what;
    EXPECT_EQ(dmi::GetCPCTVOut(m.lib()), c.tv) << c.what;
    EXPECT_EQ(vendor.type1Calls + vendor.optionsCalls, c.readerCalls) << c.what;
    EXPECT_TRUE(m.f.machine.open.allClosed());
  }
  // A reader handed a buffer of one byte or none is not called.
  Machine m;
  m.installVendor();
  std::vector<char> one(1, 'x');
  EXPECT_EQ(dmi::ReadAllOptions(m.lib(), one), 0);
  EXPECT_EQ(one[0], '\0');
  EXPECT_EQ(dmi::ReadAllOptions(m.lib(), std::span<char>()), 0);
  EXPECT_EQ(vendor.optionsCalls, 0);
  EXPECT_EQ(m.loads(), 0u);
}

TEST(DmiOptions, OemStringsTextJoinsTheStringsInOrder) {
  Machine m;
  m.oemStrings({"one", "two", "three"});
  const auto text = dmi::GetOEMStringsText(m.lib());
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "onetwothree");
  m.noOemStrings();
  EXPECT_FALSE(dmi::GetOEMStringsText(m.lib()));
  EXPECT_TRUE(m.f.machine.open.allClosed());
}

}  // namespace
}  // namespace dravik
