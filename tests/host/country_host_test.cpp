// The host build's GetCountryAbbrName, called through the dravik command over a machine folder
// whose registry.reg holds the user's nation: it must answer as Dravik.dll does under Wine for
// the same setting (tests/windows/nations.txt, which the Windows ring checks against the real
// DLL and Windows' own GetGeoInfoA).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "corpus_text.h"
#include "machine_dir.h"

namespace {

using dravik::testing::Lines;
using dravik::testing::MachineDir;
using dravik::testing::Split;

// The code the command prints for the machine.
std::string Abbreviation(const MachineDir& machine) {
  const std::string command = std::string(DRAVIK_BIN_DIR) + "/dravik --machine " +
                              machine.root() + " GetCountryAbbrName";
  const std::string out = dravik::testing::CommandOutput(command);
  EXPECT_NE(out.find("result=1\n"), std::string::npos) << out;
  const std::size_t at = out.find("pAbbrName=");
  if (at == std::string::npos) return "(no pAbbrName in: " + out + ")";
  return out.substr(at + 10, out.find('\n', at) - at - 10);
}

// The rows of a nations file, each checked through the command on a machine of its own.
void ExpectAnswers(const char* nations) {
  const std::vector<std::string> rows = Lines(nations);
  ASSERT_FALSE(rows.empty()) << nations;
  for (const auto& row : rows) {
    const std::vector<std::string> f = Split(row, '|');
    ASSERT_EQ(f.size(), 2u) << row;
    SCOPED_TRACE("Nation " + f[0]);
    MachineDir machine;
    machine.write("registry.reg",
                  "Windows Registry Editor Version 5.00\r\n\r\n"
                  "[HKEY_CURRENT_USER\\Control Panel\\International\\Geo]\r\n"
                  "\"Nation\"=\"" + f[0] + "\"\r\n");
    EXPECT_EQ(Abbreviation(machine), f[1]);
  }
}

TEST(CountryHost, AnswersAsDravikDllDoesForTheSameNation) { ExpectAnswers(DRAVIK_NATIONS); }

// Every nation Windows knows (windows_CountryAll holds the DLL under Wine to the same rows).
TEST(CountryHost, EveryNationWindowsKnows) {
  ExpectAnswers(DRAVIK_ALL_NATIONS);
  EXPECT_GE(Lines(DRAVIK_ALL_NATIONS).size(), 250u);
}

// A registry as regedit exports it: UTF-16LE with a byte-order mark.
TEST(CountryHost, RegistryExportedByRegedit) {
  MachineDir machine;
  const std::string text =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_CURRENT_USER\\Control Panel\\International\\Geo]\r\n\"Nation\"=\"122\"\r\n";
  machine.write("registry.reg", "\xFF\xFE" + dravik::testing::Iconv(text, "UTF-16LE"));
  EXPECT_EQ(Abbreviation(machine), "JPN");
}

// registry.reg's bytes for a UTF-16 text, hex(1): as regedit writes a REG_SZ that holds
// anything.
std::string HexText(const std::u16string& text) {
  std::string out = "hex(1):";
  char byte[8];
  for (char16_t c : text + u'\0')
    for (int shift : {0, 8}) {
      std::snprintf(byte, sizeof byte, "%02x,", static_cast<unsigned>((c >> shift) & 0xFF));
      out += byte;
    }
  out.pop_back();
  return out;
}

// Every form of the value (tests/windows/nation-forms.txt, which the Windows ring holds the DLL
// and Windows' own GetGeoInfoA to).
TEST(CountryHost, EveryFormOfTheNationValue) {
  const std::vector<std::string> rows = Lines(DRAVIK_NATION_FORMS);
  ASSERT_FALSE(rows.empty()) << DRAVIK_NATION_FORMS;
  for (const auto& row : rows) {
    const std::vector<std::string> f = Split(row, '|');
    ASSERT_EQ(f.size(), 3u) << row;
    SCOPED_TRACE(row);
    std::string reg = "Windows Registry Editor Version 5.00\r\n\r\n";
    if (f[0] != "nokey") reg += "[HKEY_CURRENT_USER\\Control Panel\\International\\Geo]\r\n";
    if (f[0] == "sz") reg += "\"Nation\"=" + HexText(dravik::testing::Unescaped(f[1])) + "\r\n";
    char dword[32];
    std::snprintf(dword, sizeof dword, "dword:%08lx", f[0] == "dword" ? std::stoul(f[1]) : 0ul);
    if (f[0] == "dword") reg += std::string("\"Nation\"=") + dword + "\r\n";
    MachineDir machine;
    machine.write("registry.reg", reg);
    EXPECT_EQ(Abbreviation(machine), f[2]);
  }
}

// Without registry.reg there is no Geo key: GetUserGeoID answers the world, whose code is "XX".
TEST(CountryHost, NoRegistryGivesTheWorld) {
  MachineDir machine;
  EXPECT_EQ(Abbreviation(machine), "XX");
}

}  // namespace
