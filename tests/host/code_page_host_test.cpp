// The machine's ANSI code page (registry.reg's HKLM\SYSTEM\CurrentControlSet\Control\Nls\CodePage
// "ACP"), through the dravik command: the narrow texts of the exports are in it, the OEM file
// without a byte-order mark is read in it, and where a character has no byte the host build
// writes Windows' best fit, as WideCharToMultiByte(CP_ACP, 0, ...) does (the Windows ring holds
// every unit of 1251, 1252 and 932 to Windows' own answers: windows_code_pages).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine_dir.h"

namespace {

using dravik::testing::MachineDir;

std::string Utf16File(const std::string& utf8) {
  return "\xFF\xFE" + dravik::testing::Iconv(utf8, "UTF-16LE");
}

std::string Registry(const std::string& acp, const std::string& keys) {
  std::string reg = "Windows Registry Editor Version 5.00\r\n\r\n";
  if (!acp.empty())
    reg += "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage]\r\n\"ACP\"=\"" +
           acp + "\"\r\n\"OEMCP\"=\"866\"\r\n\r\n";
  return Utf16File(reg + keys);
}

std::string Json(const MachineDir& machine, const std::string& exportName) {
  return dravik::testing::CommandOutput(std::string(DRAVIK_BIN_DIR) + "/dravik --machine " +
                                        machine.root() + " --json " + exportName);
}

struct Case {
  const char* what;
  std::string acp;       // registry.reg's "ACP"; empty: none
  std::string platform;  // HKLM\Software\KXFlag "KXPlatform"; empty: none
  std::string product;   // wmi.ini's board "Product"; empty: none
  std::string model;     // wmi.ini's "Model"; empty: none
  std::string exportName;
  std::string answer;    // in the command's JSON
};

TEST(CodePageHost, NarrowTextsInTheMachinesCodePage) {
  const std::vector<Case> cases = {
      {"Cyrillic override in 1251", "1251", "Платформа №5", "", "", "GetKXPlatform",
       "\"result\":1,\"out\":{\"pPlatform\":\"Платформа №5\"}"},
      {"Cyrillic board in 1251", "1251", "", "Плата", "", "GetKXPlatform",
       "\"result\":0,\"out\":{\"pPlatform\":\"Плата\"}"},
      {"best fit in 1251", "1251", "Ωmega ä", "", "", "GetKXPlatform", "\"pPlatform\":\"?mega a\""},
      {"best fit in 1252", "1252", "", "Ωmega", "", "GetKXPlatform", "\"pPlatform\":\"Omega\""},
      {"no code page is 1252", "", "Ωmega €", "", "", "GetKXPlatform", "\"pPlatform\":\"Omega €\""},
      {"an unknown code page is 1252", "65001", "Ωmega €", "", "", "GetKXPlatform",
       "\"pPlatform\":\"Omega €\""},
      {"fullwidth model fits Tremonte", "1252", "", "", "Ｔｒｅｍｏｎｔｅ 5", "GetKXModel",
       "\"result\":1"},
      {"double-byte board in 932", "932", "", "ボード５", "", "GetKXPlatform",
       "\"pPlatform\":\"ボード５\""},
      {"best fit in 932", "932", "Ωä", "", "", "GetKXPlatform", "\"pPlatform\":\"Ωa\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MachineDir machine;
    std::string keys;
    if (!c.platform.empty())
      keys = "[HKEY_LOCAL_MACHINE\\Software\\KXFlag]\r\n\"KXPlatform\"=\"" + c.platform + "\"\r\n";
    machine.write("registry.reg", Registry(c.acp, keys));
    std::string wmi;
    if (!c.model.empty()) wmi += "[Win32_ComputerSystem]\r\nModel=\"" + c.model + "\"\r\n";
    if (!c.product.empty()) wmi += "[Win32_BaseBoard]\r\nProduct=\"" + c.product + "\"\r\n";
    if (!wmi.empty()) machine.write("wmi.ini", Utf16File(wmi));
    const std::string out = Json(machine, c.exportName);
    EXPECT_NE(out.find(c.answer), std::string::npos) << out;
  }
}

// An OEM file without a byte-order mark is in the ANSI code page, as Windows' profile functions
// read it.
TEST(CodePageHost, OemFileInTheMachinesCodePage) {
  MachineDir machine;
  machine.write("registry.reg", Registry("1251", ""));
  machine.write("drive_c/ZN/Bin/quarel.ini",
                dravik::testing::Iconv("[BIOS Strings]\r\nBrandName=Брюм Media\r\n", "CP1251"));
  const std::string out = Json(machine, "GetBrandName");
  EXPECT_NE(out.find("\"pBrandName\":\"Брюм Media\""), std::string::npos) << out;
}

}  // namespace
