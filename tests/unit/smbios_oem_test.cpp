// The OEM record after "CNB1 ", the "Software\KXFlag" switch, the enclosure fallback, the OEM
// Strings keywords, and the trace of each WMI step that fails.
#include <gtest/gtest.h>

#include "fake_platform.h"
#include "smbios/oem_record.h"
#include "smbios_builder.h"

namespace dravik {
namespace {

using testing::Bytes;
using testing::SmbiosBuilder;

constexpr auto Record = testing::CnbRecord;

struct Machine {
  explicit Machine(const std::vector<std::string>& oemStrings, std::uint32_t enclosureOem = 0,
                   std::uint8_t major = 2, std::uint8_t minor = 7) {
    SmbiosBuilder b;
    b.biosInfo().enclosure(enclosureOem).oemStrings(oemStrings).endOfTable();
    testing::InstallSmbios(f.machine, major, minor, b.table());
  }
  testing::FakeLibrary f;
  Library& lib() { return *f.lib; }
};

TEST(OemRecord, FindTakesTheLastMarkerWithItsWholeRecord) {
  const std::string first = "CNB1 " + Record("02", '1', '1', '1', '1');
  const std::string second = "CNB1 " + Record("03", '2', '2', '2', '2');
  const std::string both = first + "--" + second;
  const auto r = smbios::FindCNB1Record(Bytes(both.begin(), both.end()));
  ASSERT_TRUE(r);
  EXPECT_EQ(std::string(r->begin(), r->end()), Record("03", '2', '2', '2', '2'));

  const std::string cut = first.substr(0, 29);  // one byte short of marker and record
  EXPECT_FALSE(smbios::FindCNB1Record(Bytes(cut.begin(), cut.end())));
  EXPECT_FALSE(smbios::FindCNB1Record(Bytes{'C', 'N', 'B', '1'}));
  // A later marker too close to the end wins and so gives no record at all.
  const std::string late = first + "CNB1 " + "02";
  EXPECT_FALSE(smbios::FindCNB1Record(Bytes(late.begin(), late.end())));
}

TEST(OemRecord, RecordVersionChoosesTheOffsets) {
  struct Case {
    std::string record;
    int npc, odd;
  };
  const std::vector<Case> cases = {
      {Record("02", '2', '9', '5', '9'), 2, 5},
      {Record("03", '9', '1', '9', '4'), 1, 4},
      {Record("17", '9', '0', '9', '0'), 0, 0},
      {Record("0A", '9', '2', '9', '3'), 2, 3},  // 10*0 + 17 = 17: offsets 14 and 19
      {Record("02", '3', '0', '6', '0'), 0, -1},  // out-of-range digits: enclosure says 0
  };
  for (const auto& c : cases) {
    Machine m({"CNB1 " + c.record});
    EXPECT_EQ(smbios::GetNPCVersion(m.lib()), c.npc) << c.record;
    EXPECT_EQ(smbios::GetODDConfig(m.lib()), c.odd) << c.record;
    EXPECT_TRUE(m.f.machine.open.allClosed());
  }
}

TEST(OemRecord, RecordVersionOneFallsBackToTheEnclosure) {
  Machine m({"CNB1 " + Record("01", '2', '2', '2', '2')}, 0x00000100, 2, 4);
  EXPECT_EQ(smbios::GetNPCVersion(m.lib()), 1);
  const auto lines = m.f.machine.traceLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "CheckVersion() SMBios Version = 1"), lines.end());
  EXPECT_EQ(smbios::GetODDConfig(m.lib()), -1);
}

TEST(OemRecord, EnclosureFieldIsGatedByTheVersion) {
  struct Case {
    std::uint8_t major, minor;
    std::uint32_t oem;
    int npc;
  };
  const std::vector<Case> cases = {
      {2, 3, 0x00000200, 0},   // field not read below 2.4: 0
      {2, 4, 0x00000200, 2},
      {3, 0, 0x00000200, 2},   // 3.0 reads the field
      {2, 4, 0x00000300, -1},  // 3 and above: no answer
  };
  for (const auto& c : cases) {
    Machine m({"no record here"}, c.oem, c.major, c.minor);
    EXPECT_EQ(smbios::GetNPCVersion(m.lib()), c.npc) << int{c.major} << "." << int{c.minor};
  }
  testing::FakeLibrary none;  // no table at all
  EXPECT_EQ(smbios::GetNPCVersion(*none.lib), -1);
}

TEST(OemRecord, KXFlagKeyTurnsTheRecordOff) {
  Machine m({"CNB1 " + Record("02", '2', '2', '5', '5')}, 0x00000100, 2, 4);
  m.f.machine.createKey(platform::Hive::LocalMachine, u"Software\\KXFlag");
  m.f.machine.narrowOutput.clear();
  EXPECT_EQ(smbios::GetODDConfig(m.lib()), -1);
  EXPECT_TRUE(m.f.machine.wmiQueries.empty());
  EXPECT_EQ(m.f.machine.traceLines(),
            (std::vector<std::string>{"Enter GetBIOSMDIType11()", "GetBIOSMDIType11 Failed!"}));
  EXPECT_EQ(smbios::GetNPCVersion(m.lib()), 1);  // from the enclosure
  EXPECT_TRUE(m.f.machine.open.allClosed());
}

TEST(OemRecord, CompleteTraceOfARecordRead) {
  Machine m({"CNB1 " + Record("03", '0', '1', '0', '2')});
  EXPECT_EQ(smbios::GetODDConfig(m.lib()), 2);
  EXPECT_EQ(m.f.machine.traceLines(),
            (std::vector<std::string>{"Enter GetBIOSMDIType11()",
                                      "Leave GetKXFlag() on Complete and Return = 1",
                                      "CheckVersion() SMBios Version = 3"}));
}

TEST(OemRecord, ElementsThatCouldNotBeReadAreTracedAndTheCopyGoesOn) {
  Machine m({"CNB1 " + Record("03", '0', '1', '0', '2')});
  auto& instances = m.f.machine.wmiClass(u"ROOT\\WMI", u"MSSmBios_RawSMBiosTables");
  instances[0][u"SMBiosData"].unreadElements = 2;
  EXPECT_EQ(smbios::GetODDConfig(m.lib()), 2);
  EXPECT_EQ(m.f.machine.traceLines(),
            (std::vector<std::string>{"Enter GetBIOSMDIType11()", "SafeArrayGetElement FAILED\n",
                                      "SafeArrayGetElement FAILED\n",
                                      "Leave GetKXFlag() on Complete and Return = 1",
                                      "CheckVersion() SMBios Version = 3"}));
}

TEST(OemRecord, EachWmiStepFailingInTurn) {
  struct Case {
    const char* fault;
    const char* line;
  };
  const std::vector<Case> cases = {
      {"wmi.coInitialize", "Leave GetKXFlag() on Step 1 and Return = 0"},
      {"wmi.createLocator", "Leave GetKXFlag() on Step 3 and Return = 0"},
      {"wmi.connectServer", "Leave GetKXFlag() on Step 4 and Return = 0"},
      {"wmi.setProxyBlanket", "Leave GetKXFlag() on Step 5 and Return = 0"},
      {"wmi.execQuery", "Leave GetKXFlag() on Step 6 and Return = 0"},
  };
  for (const auto& c : cases) {
    Machine m({"CNB1 " + Record("02", '1', '1', '3', '3'), "CDS_E"});
    m.f.machine.faults.fail(c.fault);
    EXPECT_EQ(smbios::GetODDConfig(m.lib()), -1) << c.fault;
    EXPECT_EQ(m.f.machine.traceLines(),
              (std::vector<std::string>{"Enter GetBIOSMDIType11()", c.line,
                                        "GetBIOSMDIType11 Failed!"}))
        << c.fault;
    EXPECT_EQ(smbios::GetCPCVersionFromBios(m.lib()), -1) << c.fault;
    EXPECT_EQ(smbios::GetNPCVersion(m.lib()), -1) << c.fault;
    // COM was uninitialised exactly as often as it was initialised, and nothing is left open.
    EXPECT_TRUE(m.f.machine.open.allClosed()) << c.fault;
    if (std::string(c.fault) != "wmi.coInitialize") {
      EXPECT_EQ(m.f.machine.faults.calls("wmi.coInitialize"), 4) << c.fault;  // NPC asks twice
    }
  }
}

TEST(OemStringsKeywords, CpcVersionFromBios) {
  struct Case {
    std::vector<std::string> strings;
    int expected;
  };
  const std::vector<Case> cases = {
      {{"CDS_D CDS_E"}, 0},
      {{"CDS_P", "HDRBDRW"}, 2},
      {{"CDS_D BDRW"}, 1},
      {{"CDS_D", "x HDRBDRW"}, 4},
      {{"CDS_P"}, 3},
      {{"CDS", "_E"}, 0},           // a keyword across two strings
      {{"HDRB", "DRW CDS_P"}, 2},
      {{"cds_e"}, -1},              // case-sensitive here
      {{"nothing"}, -1},
      {{}, -1},
  };
  for (const auto& c : cases) {
    Machine m(c.strings);
    EXPECT_EQ(smbios::GetCPCVersionFromBios(m.lib()), c.expected)
        << (c.strings.empty() ? "" : c.strings[0]);
  }
  testing::FakeLibrary none;
  SmbiosBuilder b;
  b.biosInfo().endOfTable();
  testing::InstallSmbios(none.machine, 2, 7, b.table());
  EXPECT_EQ(smbios::GetCPCVersionFromBios(*none.lib), -1);
}

}  // namespace
}  // namespace dravik
