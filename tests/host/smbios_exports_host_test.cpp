// The SMBIOS, model and platform exports of libdravik.so, asked through the dravik command on a
// machine directory: smbios.bin as dmidecode dumps it, wmi.ini, and registry.reg with and
// without the "Software\KXFlag" override.
#include <gtest/gtest.h>

#include <cstdio>

#include "smbios_builder.h"
#include "smbios_support.h"

namespace dravik::hosttest {
namespace {

using testing::Bytes;
using testing::SmbiosBuilder;
using testing::SmbiosDump;

using Answers = std::map<std::string, std::string>;

constexpr std::array<std::uint8_t, 16> kUuid = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                                0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

constexpr const char* kTraceSwitch =
    "[HKEY_LOCAL_MACHINE\\Software\\Vennor\\Lumaset]\r\n\r\n";

void WriteTable(const MachineDir& m, const std::string& product, const std::string& serial,
                std::uint8_t major, std::uint8_t minor,
                const std::vector<std::string>& oemStrings = {"CDS_D", "HDRBDRW"},
                std::uint32_t enclosureOem = 0x00000100) {
  SmbiosBuilder b;
  b.biosInfo().systemInfo(product, serial, kUuid).enclosure(enclosureOem).oemStrings(oemStrings)
      .endOfTable();
  const Bytes dump = SmbiosDump(b, major, minor);
  m.write("smbios.bin", std::string(dump.begin(), dump.end()));
}

void WriteRegistry(const MachineDir& m, const std::string& keys) {
  m.write("registry.reg", "Windows Registry Editor Version 5.00\r\n\r\n" + keys);
}

// The Part's own layout of GetUUID from the bytes that dmidecode shows: each group of four bytes
// as one little-endian 32-bit number, the middle group's halves swapped.
std::string UuidText(const std::vector<std::uint8_t>& b) {
  char text[40];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x%02x%02x-%02x%02x%02x%02x-%02x%02x%02x%02x",
                b[3], b[2], b[1], b[0], b[7], b[6], b[5], b[4], b[11], b[10], b[9], b[8], b[15],
                b[14], b[13], b[12]);
  return text;
}

TEST(SmbiosExports, IdentityAnswersMatchWhatDmidecodeReads) {
  struct Case {
    std::uint8_t major, minor;
    const char* uuid;  // nothing: from dmidecode's bytes
  };
  for (const Case c : {Case{2, 1, "00000000-00000000-00000000-00000000"}, Case{2, 6, nullptr},
                       Case{3, 0, nullptr}, Case{3, 1, nullptr}}) {
    SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
    MachineDir m;
    WriteTable(m, "Brym Tremonte", "DEU9123456", c.major, c.minor);
    const Decoded d = Dmidecode(m.path("smbios.bin"));
    const DecodedStructure* system = d.first(1);
    ASSERT_NE(system, nullptr);
    ASSERT_GE(system->raw.size(), 0x18u);
    const std::vector<std::uint8_t> uuid(system->raw.begin() + 8, system->raw.begin() + 24);

    EXPECT_EQ(Dravik(m, "GetUUID"), (Answers{{"result", "1"},
                                             {"pUUID", c.uuid ? c.uuid : UuidText(uuid)}}));
    const std::string serial = system->fields.at("Serial Number");
    EXPECT_EQ(Dravik(m, "GetCountryCode"),
              (Answers{{"result", "1"}, {"pCountryCode", serial.substr(0, 2)}}));
    EXPECT_EQ(Dravik(m, "GetRawData"), (Answers{{"result", "1"}, {"pRawData", serial.substr(3, 3)}}));
    EXPECT_EQ(Dravik(m, "GetDate"), (Answers{{"result", "1"}, {"pDate", "2009/3/19"}}));
    EXPECT_EQ(Dravik(m, "GetInstallLabelPrint"), (Answers{{"result", "0"}}));
    EXPECT_EQ(Dravik(m, "GetCPCVersionFromBios"), (Answers{{"result", "4"}}));
  }
}

TEST(SmbiosExports, SerialDatesThroughEveryPath) {
  struct Case {
    const char* serial;
    const char* result;
    const char* date;
  };
  const std::vector<Case> cases = {
      {"DEU8091234", "1", "2008/2/26"},    // leap year
      {"DEU7531234", "1", "2007/12/31"},   // week 53, common year
      {"DEU8531234", "1", "2008/12/30"},   // week 53, leap year
      {"DEU12C3456", "1", "2012/1/15"},    // letter form
      {"DEU1", "-1", ""},                 // too short for a date code
      {"DEU9-51234", "-1", ""},            // a negative week
      {"DEU9991234", "-1", ""},            // week 99 falls outside the year
  };
  for (const auto& c : cases) {
    MachineDir m;
    WriteTable(m, "Castavel", c.serial, 2, 7);
    const Decoded d = Dmidecode(m.path("smbios.bin"));
    ASSERT_NE(d.first(1), nullptr);
    EXPECT_EQ(d.first(1)->fields.at("Serial Number"), c.serial);
    EXPECT_EQ(Dravik(m, "GetDate"), (Answers{{"result", c.result}, {"pDate", c.date}})) << c.serial;
  }
}

TEST(SmbiosExports, NoTableNoAnswer) {
  struct Case {
    const char* name;
    std::string smbiosBin;  // empty: no file
  };
  const std::vector<Case> cases = {
      {"no smbios.bin", ""},
      {"not a dump", "this is not an SMBIOS entry point"},
      {"an entry point with an empty table", std::string("_SM_\0", 5) + std::string(27, '\0')},
  };
  for (const auto& c : cases) {
    MachineDir m;
    if (!c.smbiosBin.empty()) m.write("smbios.bin", c.smbiosBin);
    EXPECT_EQ(Dravik(m, "GetUUID"), (Answers{{"result", "-1"}, {"pUUID", ""}})) << c.name;
    EXPECT_EQ(Dravik(m, "GetInstallLabelPrint"), (Answers{{"result", "-1"}})) << c.name;
    EXPECT_EQ(Dravik(m, "GetNPCVersion"), (Answers{{"result", "-1"}})) << c.name;
    EXPECT_EQ(Dravik(m, "GetODDConfig"), (Answers{{"result", "-1"}})) << c.name;
    EXPECT_EQ(Dravik(m, "GetCPCVersionFromBios"), (Answers{{"result", "-1"}})) << c.name;
  }
}

TEST(SmbiosExports, OemRecordAndTheKXFlagSwitch) {
  MachineDir m;
  // Record version 03: NPC digit at offset 14, ODD digit at 19.
  WriteTable(m, "Tremonte", "DEU9123456", 2, 4, {"CNB1 03xxxxxxxxxxxx2xxxx4xxxxx"}, 0x00000100);
  EXPECT_EQ(Dravik(m, "GetNPCVersion"), (Answers{{"result", "2"}}));
  EXPECT_EQ(Dravik(m, "GetODDConfig"), (Answers{{"result", "4"}}));
  // The key's mere presence turns the record off: the enclosure answers NPC.
  WriteRegistry(m, "[HKEY_LOCAL_MACHINE\\Software\\KXFlag]\r\n\r\n");
  EXPECT_EQ(Dravik(m, "GetNPCVersion"), (Answers{{"result", "1"}}));
  EXPECT_EQ(Dravik(m, "GetODDConfig"), (Answers{{"result", "-1"}}));
}

TEST(SmbiosExports, EachWmiStepFailingIsTraced) {
  struct Case {
    const char* step;
    const char* line;
  };
  const std::vector<Case> cases = {
      {"CoInitialize", "Leave GetKXFlag() on Step 1 and Return = 0"},
      {"CreateLocator", "Leave GetKXFlag() on Step 3 and Return = 0"},
      {"ConnectServer", "Leave GetKXFlag() on Step 4 and Return = 0"},
      {"SetProxyBlanket", "Leave GetKXFlag() on Step 5 and Return = 0"},
      {"ExecQuery", "Leave GetKXFlag() on Step 6 and Return = 0"},
      {"", "Leave GetKXFlag() on Complete and Return = 1"},
  };
  for (const auto& c : cases) {
    MachineDir m;
    WriteTable(m, "Tremonte", "DEU9123456", 2, 4, {"CNB1 02xxxxxxxxxx1xxxx3xxxxxxx"});
    WriteRegistry(m, kTraceSwitch);
    const std::string trace = m.path("trace.log");
    EXPECT_EQ(Dravik(m, "GetODDConfig",
                     "DRAVIK_TRACE='" + trace + "' DRAVIK_WMI_FAIL=" + c.step),
              (Answers{{"result", *c.step ? "-1" : "3"}}))
        << c.step;
    const std::string expected = std::string("Enter GetBIOSMDIType11()\n") + c.line + "\n" +
                                 (*c.step ? "GetBIOSMDIType11 Failed!\n"
                                          : "CheckVersion() SMBios Version = 2\n");
    EXPECT_EQ(m.read("trace.log"), expected) << c.step;
  }
}

TEST(SmbiosExports, ModelAndPlatformFromWmiOrTheOverride) {
  struct Case {
    const char* name;
    std::string registry;  // registry.reg keys
    const char* wmiIni;    // its encoding; nothing: no file
    Answers model, platform;
  };
  const std::string override =
      "[HKEY_LOCAL_MACHINE\\Software\\KXFlag]\r\n\"KXModel\"=dword:00000007\r\n"
      "\"KXPlatform\"=\"Override board\"\r\n\r\n";
  const std::vector<Case> cases = {
      {"WMI", "", "UTF-8", {{"result", "2"}}, {{"result", "0"}, {"pPlatform", "Board two \\xE9"}}},
      {"WMI, UTF-16", "", "UTF-16LE", {{"result", "2"}},
       {{"result", "0"}, {"pPlatform", "Board two \\xE9"}}},
      {"override", override, "UTF-8", {{"result", "7"}},
       {{"result", "1"}, {"pPlatform", "Override board"}}},
      {"empty override key", "[HKEY_LOCAL_MACHINE\\Software\\KXFlag]\r\n\r\n", "UTF-8",
       {{"result", "1"}}, {{"result", "0"}, {"pPlatform", "Board two \\xE9"}}},
      {"no wmi.ini", "", nullptr, {{"result", "0"}}, {{"result", "0"}, {"pPlatform", ""}}},
  };
  const std::string wmiIni =
      "; two boards: the last one answers\n"
      "[Win32_ComputerSystem]\nModel = XR Castavel 15\nManufacturer=Dravik Test Maker\n\n"
      "[Win32_BaseBoard]\nProduct=Board one\n[win32_baseboard]\nproduct=\"Board two \u00e9\"\n";
  for (const auto& c : cases) {
    MachineDir m;
    WriteRegistry(m, c.registry);
    if (c.wmiIni != nullptr)
      m.write("wmi.ini", std::string(c.wmiIni) == "UTF-8"
                             ? wmiIni
                             : "\xFF\xFE" + testing::Iconv(wmiIni, c.wmiIni));
    EXPECT_EQ(Dravik(m, "GetKXModel"), c.model) << c.name;
    EXPECT_EQ(Dravik(m, "GetKXPlatform"), c.platform) << c.name;
  }
}

}  // namespace
}  // namespace dravik::hosttest
