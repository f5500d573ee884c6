// Bad input at the export level that the subsystem tests leave out: registry overrides of the
// wrong type or length, over-long firmware texts, and disk numbers that name no disk. Each row
// is one input and the result the export gives for it (docs/robustness.md lists them all).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "disk/disk.h"
#include "fake_platform.h"
#include "smbios/identity.h"
#include "smbios_builder.h"
#include "sysinfo/model.h"

namespace dravik {
namespace {

using testing::FakePlatform;
using platform::Hive;
namespace win = platform::win;

constexpr char16_t kKXFlag[] = u"Software\\KXFlag";

struct Case {
  const char* input;
  std::function<void(FakePlatform&)> setUp;
  std::function<int(Library&)> call;
  int expected;
};

void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    testing::FakeLibrary f;
    c.setUp(f.machine);
    EXPECT_EQ(c.call(*f.lib), c.expected) << c.input;
    EXPECT_TRUE(f.machine.open.allClosed()) << c.input << ": " << f.machine.open.describe();
  }
}

std::function<void(FakePlatform&)> Override(const char16_t* name, std::uint32_t type,
                                            std::vector<std::uint8_t> data) {
  return [=](FakePlatform& m) {
    m.setValue(Hive::LocalMachine, kKXFlag, name, type, data);
    platform::Variant board;
    board.vt = win::kVtBstr;
    board.text = u"FromWmi";
    m.wmiClass(u"ROOT\\cimv2", u"Win32_BaseBoard") = {{{u"Product", board}}};
  };
}

// The platform text the export would copy out, or "(none)"; the result is appended after '='.
std::string PlatformAnswer(Library& lib) {
  std::optional<std::string> text;
  const int result = sysinfo::GetKXPlatform(lib, text);
  return text.value_or("(none)") + "=" + std::to_string(result);
}

TEST(BadInput, ModelOverrideOfTheWrongTypeOrLength) {
  const std::function<int(Library&)> model = sysinfo::GetKXModel;
  RunCases({
      // The bytes are taken as they stand, whatever the type says.
      {"REG_SZ \"2\"", Override(u"KXModel", win::kRegSz, {'2', 0, 0, 0}), model, 0x32},
      {"two bytes", Override(u"KXModel", win::kRegBinary, {7, 0}), model, 7},
      {"no bytes", Override(u"KXModel", win::kRegBinary, {}), model, 1},
      // Longer than a DWORD: the value does not fit the read, the number stays 1.
      {"REG_QWORD", Override(u"KXModel", win::kRegQword, {5, 0, 0, 0, 0, 0, 0, 0}), model, 1},
      {"negative", Override(u"KXModel", win::kRegDword, {0xFF, 0xFF, 0xFF, 0xFF}), model, -1},
      {"no override and a Model that is not a string",
       [](FakePlatform& m) {
         platform::Variant number;
         number.vt = win::kVtI4;
         number.integer = 1;
         m.wmiClass(u"ROOT\\cimv2", u"Win32_ComputerSystem") = {{{u"Model", number}}};
       },
       model, 0},
  });
}

TEST(BadInput, PlatformOverrideOfTheWrongTypeOrLength) {
  struct TextCase {
    const char* input;
    std::uint32_t type;
    std::vector<std::uint8_t> data;
    std::string expected;
  };
  std::vector<std::uint8_t> full;  // 260 characters and no terminator
  for (int i = 0; i < 260; ++i) full.insert(full.end(), {'A', 0});
  std::vector<std::uint8_t> tooLong = full;  // 261 characters: more than the first read takes
  tooLong.insert(tooLong.end(), {'B', 0});
  const std::vector<TextCase> cases = {
      {"a DWORD", win::kRegDword, {'K', 0, 'X', 0}, "KX=1"},
      {"an odd byte count", win::kRegSz, {'A', 0, 'B'}, "A=1"},
      {"a NUL inside", win::kRegSz, {'A', 0, 0, 0, 'B', 0}, "A=1"},
      {"260 characters unterminated", win::kRegSz, full, std::string(259, 'A') + "=1"},
      {"more than 520 bytes: read again whole and cut", win::kRegSz, tooLong,
       std::string(259, 'A') + "=1"},
      {"a character without an ANSI byte", win::kRegSz, {0x3A, 0x26, 0, 0}, "?=1"},
  };
  for (const auto& c : cases) {
    testing::FakeLibrary f;
    Override(u"KXPlatform", c.type, c.data)(f.machine);
    EXPECT_EQ(PlatformAnswer(*f.lib), c.expected) << c.input;
    EXPECT_TRUE(f.machine.open.allClosed()) << c.input;
  }
}

std::function<void(FakePlatform&)> SystemInfo(std::string product, std::string serial) {
  return [=](FakePlatform& m) {
    testing::SmbiosBuilder b;
    b.biosInfo().systemInfo(product, serial).endOfTable();
    testing::InstallSmbios(m, 2, 7, b.table());
  };
}

template <class Query>
std::function<int(Library&)> WideText(Query query, std::u16string expected) {
  return [=](Library& lib) {
    std::u16string text;
    const int result = query(lib, text);
    return text == expected ? result : -99;
  };
}

TEST(BadInput, OverLongAndOddFirmwareTexts) {
  const std::string longSerial = "DE" + std::string(400, '7');
  const std::string hidden = std::string(300, 'x') + "BRYM";
  RunCases({
      {"400-character serial, country", SystemInfo("P", longSerial),
       WideText(smbios::GetCountryCode, u"DE"), 1},
      {"400-character serial, raw data", SystemInfo("P", longSerial),
       WideText(smbios::GetRawData, u"777"), 1},
      // Week 77 lies past the year's end.
      {"400-character serial, date", SystemInfo("P", longSerial), WideText(smbios::GetDate, u""), -1},
      {"Latin-1 serial", SystemInfo("P", "\xC9\xE9Z1234"), WideText(smbios::GetCountryCode, u"\u00C9\u00E9"), 1},
      {"tab-only serial is not blank", SystemInfo("P", "\t\t\t\t\t"), WideText(smbios::GetRawData, u"\t\t"), 1},
      {"a name past the 259 bytes looked at", SystemInfo(hidden, "S"), smbios::GetInstallLabelPrint, 1},
  });
}

TEST(BadInput, BootIniOverOneMebibyteIsNotOne) {
  std::string text = "default=multi(0)disk(0)rdisk(0)partition(1)\\WINDOWS\r\n";
  text.resize((1u << 20) + 1, ' ');
  testing::FakeLibrary f;
  f.machine.addFile(u"C:\\boot.ini", {text.begin(), text.end()});
  EXPECT_EQ(disk::ChangeBootIni(*f.lib, "C:\\boot.ini", 2), 0);
  EXPECT_EQ(f.machine.file(u"C:\\boot.ini")->bytes, std::vector<std::uint8_t>(text.begin(), text.end()));
  EXPECT_TRUE(f.machine.open.allClosed());
}

TEST(BadInput, DiskNumbersThatNameNoDisk) {
  RunCases({
      {"GetDiskSize(-1)", [](FakePlatform&) {}, [](Library& l) { return disk::GetDiskSize(l, -1); }, 0},
      {"GetActivePartition(-5)", [](FakePlatform&) {},
       [](Library& l) { return disk::GetActivePartition(l, -5); }, 0},
      {"GetXPE_Partition(1000)", [](FakePlatform&) {},
       [](Library& l) { return disk::GetXPE_Partition(l, 1000); }, 0},
      {"SetMBR on disk -1 without numbers", [](FakePlatform&) {},
       [](Library& l) { return disk::SetMBR(l, -1, u"M", 0, 0); }, 0},
  });
}

}  // namespace
}  // namespace dravik
