// The host build's OEM file exports, called through the dravik command over a machine folder
// whose c:\ZN\Bin\quarel.ini is each corpus file in turn: they must answer as Dravik.dll does
// under Wine on the same files (tests/windows/ini-corpus/oem-answers.txt, which the Windows ring
// checks against the real DLL).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "corpus_text.h"
#include "machine_dir.h"

namespace {

using dravik::testing::Escaped;
using dravik::testing::FromHex;
using dravik::testing::Lines;
using dravik::testing::MachineDir;
using dravik::testing::Split;
using dravik::testing::Utf16;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The command's standard output for one export on the machine.
std::string Call(const MachineDir& machine, const std::string& exportName) {
  const std::string command = std::string(DRAVIK_BIN_DIR) + "/dravik --machine " +
                              machine.root() + " " + exportName;
  return dravik::testing::CommandOutput(command);
}

// The value of "name=" in the command's output.
std::string Field(const std::string& output, const std::string& name) {
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(name + "=", 0) == 0) return line.substr(name.size() + 1);
  return "(no " + name + ")";
}

TEST(OemFileHost, AnswersAsDravikDllDoesOnTheSameFiles) {
  const std::string corpus = DRAVIK_INI_CORPUS;
  const std::vector<std::string> rows = Lines(corpus + "/oem-answers.txt");
  ASSERT_FALSE(rows.empty()) << corpus << "/oem-answers.txt";
  for (const auto& row : rows) {
    const std::vector<std::string> f = Split(row, '|');
    ASSERT_EQ(f.size(), 6u) << row;
    SCOPED_TRACE(f[0]);
    MachineDir machine;
    machine.write("drive_c/ZN/Bin/quarel.ini", ReadFile(corpus + "/" + f[0]));
    EXPECT_EQ(Field(Call(machine, "IsBrymPlatform"), "result"), f[1]);
    EXPECT_EQ(Field(Call(machine, "IsCreateDesktopIcon"), "result"), f[2]);
    EXPECT_EQ(Field(Call(machine, "GetCNBInstallType"), "result"), f[3]);
    const std::string brand = Call(machine, "GetBrandName");
    EXPECT_EQ(Field(brand, "result"), f[4]);
    EXPECT_EQ(Field(brand, "pBrandName"), Escaped(Utf16(FromHex(f[5]))));
  }
}

// The same answers when the folder names differ in case from the Windows path, as a machine
// copied from a case-insensitive disk has them.
TEST(OemFileHost, FolderNamesInAnotherCase) {
  MachineDir machine;
  machine.write("drive_c/zn/BIN/Quarel.INI", "[bios strings]\r\nbrandname=Tremonte 9\r\n");
  EXPECT_EQ(Field(Call(machine, "IsBrymPlatform"), "result"), "1");
  EXPECT_EQ(Field(Call(machine, "GetBrandName"), "pBrandName"), "Tremonte 9");
}

TEST(OemFileHost, MissingFileGivesMinusOne) {
  MachineDir machine;
  for (const char* name : {"IsBrymPlatform", "IsCreateDesktopIcon", "GetCNBInstallType",
                           "GetBrandName"})
    EXPECT_EQ(Field(Call(machine, name), "result"), "-1") << name;
}

}  // namespace
