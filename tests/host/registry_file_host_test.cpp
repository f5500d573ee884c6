// registry.reg as the host registry reads it: keys and values as regedit imports them (also
// after deletions and over continued hex lines), each dropped line reported with its number,
// and the file read once while it stays as it is.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "bytes/le.h"
#include "machine_dir.h"
#include "platform/host/host_ports.h"
#include "platform/host/sim/encoding.h"
#include "platform/host/sim/reg_file.h"

namespace dravik::platform::host {
namespace {

RegFile ParseText(const std::string& text) {
  return RegFile::Parse(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// A value as text: "sz:TEXT", "dword:N", "type N: B B ...", "-" for a missing value and "no key".
std::string Shown(const RegFile& file, Hive hive, const std::u16string& key, const std::u16string& name) {
  const RegFileKey* k = file.find(hive, key);
  if (k == nullptr) return "no key";
  const auto it = k->values.find(Fold(name));
  if (it == k->values.end()) return "-";
  const auto& v = it->second;
  if (v.type == win::kRegSz) return "sz:" + WideToUtf8(Utf16LeToWide(v.data).substr(0, v.data.size() / 2 - 1));
  if (v.type == win::kRegDword) return "dword:" + std::to_string(bytes::LoadU32(v.data, 0).value_or(0));
  std::string out = "type " + std::to_string(v.type) + ":";
  for (auto b : v.data) out += " " + std::to_string(b);
  return out;
}

const std::string kHeader = "Windows Registry Editor Version 5.00\r\n\r\n";

TEST(RegistryFile, KeysAndValuesAsRegeditImportsThem) {
  const RegFile file = ParseText(
      kHeader +
      "[HKEY_LOCAL_MACHINE\\Software\\KXFlag]\r\n"
      "\"KXModel\"=dword:00000007\r\n"
      "\"KXPlatform\"=\"first\"\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Gone\\Below]\r\n"
      "\"x\"=dword:1\r\n"
      "[-HKEY_LOCAL_MACHINE\\Software\\Gone]\r\n"
      "[hklm\\SOFTWARE\\kxflag]\r\n"
      "\"KXPlatform\"=\"second\"\r\n"
      "\"Bin\"=hex:01,02,\\\r\n"
      "  03\r\n"
      "\"KXModel\"=-\r\n"
      "[HKEY_CURRENT_USER\\Control Panel\\International\\Geo]\r\n"
      "\"Nation\"=\"94\"\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Back]\r\n"
      "\"old\"=dword:1\r\n"
      "[-HKEY_LOCAL_MACHINE\\Software\\Back]\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Back\\Child]\r\n");
  ASSERT_TRUE(file.recognised());
  struct Case {
    Hive hive;
    std::u16string key, name;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {Hive::LocalMachine, u"Software\\KXFlag", u"KXPlatform", "sz:second"},
      {Hive::LocalMachine, u"software\\KXFLAG\\", u"kxplatform", "sz:second"},
      {Hive::LocalMachine, u"Software\\KXFlag", u"KXModel", "-"},
      {Hive::LocalMachine, u"Software\\KXFlag", u"Bin", "type 3: 1 2 3"},
      {Hive::CurrentUser, u"Control Panel\\International\\Geo", u"Nation", "sz:94"},
      {Hive::CurrentUser, u"Control Panel", u"Nation", "-"},  // made on the way down
      {Hive::LocalMachine, u"Software\\Gone\\Below", u"x", "no key"},
      {Hive::LocalMachine, u"Software\\Gone", u"x", "no key"},
      {Hive::LocalMachine, u"Software\\Back", u"old", "-"},  // made again by its child
      {Hive::LocalMachine, u"Software\\Back\\Child", u"", "-"},
      {Hive::LocalMachine, u"Software\\Nowhere", u"", "no key"},
      {Hive::LocalMachine, u"", u"", "-"},  // the hive always opens
  };
  for (const Case& c : cases)
    EXPECT_EQ(Shown(file, c.hive, c.key, c.name), c.shown) << WideToUtf8(c.key) << " " << WideToUtf8(c.name);
}

TEST(RegistryFile, EveryDroppedLineIsReportedWithItsNumber) {
  const RegFile file = ParseText(
      kHeader +                                           // lines 1, 2
      "\"early\"=dword:1\r\n"                             // 3
      "[HKEY_LOCAL_MACHINE\\Software\\KXFlag\r\n"         // 4
      "[HKEY_LOCAL_MACHINE\\Software\\KXFlag]\r\n"        // 5
      "\"KXModel\"=dword:zz\r\n"                          // 6
      "\"KXPlatform\"=\"open\r\n"                         // 7
      "\"name=dword:1\r\n"                                // 8
      "\"a\" dword:1\r\n"                                 // 9
      "\"b\"=word:1\r\n"                                  // 10
      "\"c\"=hex:1,2\r\n"                                 // 11
      "stray words\r\n"                                   // 12
      "[HKEY_CLASSES_ROOT\\.txt]\r\n"                     // 13
      "\"fine\"=dword:2\r\n");                            // 14
  std::vector<std::pair<std::size_t, std::string>> got;
  for (const auto& p : file.problems()) got.emplace_back(p.line, p.what);
  const std::vector<std::pair<std::size_t, std::string>> wanted = {
      {3, "a value before the first key"},
      {4, "the key name is not closed with ]: its values are not read"},
      {6, "dword: takes 1 to 8 hexadecimal digits"},
      {7, "the string is not closed with \""},
      {8, "the value name is not closed with \""},
      {9, "no = after the value name"},
      {10, "the data is neither \"text\", dword:, hex: nor hex(N):"},
      {11, "hex data is not comma-separated pairs of hexadecimal digits"},
      {12, "neither a key, a value nor a comment: \"stray words\""},
      {13, "hive HKEY_CLASSES_ROOT is not simulated (HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER are): "
           "its keys are not read"},
  };
  EXPECT_EQ(got, wanted);
  EXPECT_EQ(Shown(file, Hive::LocalMachine, u"Software\\KXFlag", u"KXModel"), "-");
}

TEST(RegistryFile, FilesThatAreNoRegistrySayWhy) {
  const std::string utf16 = testing::Iconv(kHeader + "[HKEY_LOCAL_MACHINE\\Software\\KXFlag]\r\n", "UTF-16LE");
  struct Case {
    std::string bytes, problem;
  };
  const std::vector<Case> cases = {
      {"", "line 1: empty: no \"Windows Registry Editor Version 5.00\" or \"REGEDIT4\" header"},
      {"\r\nWindows Registry Editor Version 5\r\n",
       "line 2: not a registry file: the first line is \"Windows Registry Editor Version 5\", not "
       "\"Windows Registry Editor Version 5.00\" or \"REGEDIT4\""},
      {utf16, "line 1: UTF-16 text without the byte-order mark (FF FE) regedit writes"},
  };
  for (const Case& c : cases) {
    const RegFile file = ParseText(c.bytes);
    EXPECT_FALSE(file.recognised());
    ASSERT_EQ(file.problems().size(), 1u) << c.problem;
    EXPECT_EQ("line " + std::to_string(file.problems()[0].line) + ": " + file.problems()[0].what, c.problem);
  }
  EXPECT_TRUE(ParseText("\xFF\xFE" + utf16).recognised());
}

// One read while the file stays as it is; a rewrite is read at the next open.
TEST(RegistryFile, ReadOnceUntilTheFileChanges) {
  testing::MachineDir m;
  m.write("registry.reg", kHeader + "[HKEY_LOCAL_MACHINE\\Software\\KXFlag]\r\n\"KXModel\"=dword:1\r\n");
  const auto first = LoadRegistryFile(m.path("registry.reg"));
  EXPECT_TRUE(first.present);
  EXPECT_EQ(LoadRegistryFile(m.path("registry.reg")).file, first.file);
  m.write("registry.reg", kHeader + "[HKEY_LOCAL_MACHINE\\Software\\KXFlag]\r\n\"KXModel\"=dword:22\r\n");
  const auto second = LoadRegistryFile(m.path("registry.reg"));
  EXPECT_NE(second.file, first.file);
  EXPECT_EQ(Shown(*second.file, Hive::LocalMachine, u"Software\\KXFlag", u"KXModel"), "dword:34");
  const auto missing = LoadRegistryFile(m.path("none.reg"));
  EXPECT_FALSE(missing.present);
  EXPECT_EQ(missing.problem, "No such file or directory");
}

}  // namespace
}  // namespace dravik::platform::host
