#include <gtest/gtest.h>

#include "fake_platform.h"
#include "base/format.h"
#include "base/run.h"

namespace dravik {
namespace {

using testing::FakeLibrary;
using platform::Hive;

TEST(Format, ConversionsTheTraceLinesUse) {
  EXPECT_EQ(FormatWide(u"nDisc=%d", {-5}), u"nDisc=-5");
  EXPECT_EQ(FormatWide(u"%s and %s", {std::u16string(u"wide"), "narrow"}), u"wide and narrow");
  EXPECT_EQ(FormatWide(u"%c:", {char16_t(u'Z')}), u"Z:");
  EXPECT_EQ(FormatWide(u"%#08x", {0x102u}), u"0x000102");
  EXPECT_EQ(FormatWide(u"%#08x", {0u}), u"00000000");
  EXPECT_EQ(FormatWide(u"%#08x", {0xFFFFFFFFu}), u"0xffffffff");
  EXPECT_EQ(FormatWide(u"%d", {4000000000u}), u"-294967296");  // %d reads 32 bits
  EXPECT_EQ(FormatWide(u"100%% %s", {std::u16string_view(u"abc", 2)}), u"100% ab");
  EXPECT_EQ(FormatNarrow("Path = %s, DelTop = %d", {"C:\\x", 1}), "Path = C:\\x, DelTop = 1");
  EXPECT_EQ(FormatWide(u"%s %d", {}), u" ");  // missing arguments print nothing
}

TEST(Format, CutsAtTheLimit) {
  const std::u16string longText(5000, u'a');
  EXPECT_EQ(FormatWide(u"x%s", {longText}, 1023).size(), 1023u);
}

TEST(Trace, OffWithoutTheKeySendsNothing) {
  FakeLibrary f(/*tracing=*/false);
  f.lib->TraceW(u"[Dravik] X() Start nDisc=%d", {1});
  f.lib->TraceA("narrow %s", {"y"});
  EXPECT_TRUE(f.machine.wideOutput.empty());
  EXPECT_TRUE(f.machine.narrowOutput.empty());
}

TEST(Trace, EachLineIsTheTextThenASeparateLineBreak) {
  FakeLibrary f;
  f.lib->TraceW(u"[Dravik] GetDiskSize() Start nDisc=%d", {0});
  f.lib->TraceA("CheckVersion() SMBios Version = %d", {3});
  EXPECT_EQ(f.machine.wideOutput,
            (std::vector<std::u16string>{u"[Dravik] GetDiskSize() Start nDisc=0", u"\n"}));
  EXPECT_EQ(f.machine.narrowOutput,
            (std::vector<std::string>{"CheckVersion() SMBios Version = 3", "\n"}));
}

TEST(Trace, LongLinesAreCutAt1023Characters) {
  FakeLibrary f;
  const std::string longText(3000, 'q');
  f.lib->TraceA("%s", {longText});
  f.lib->TraceW(u"%s", {longText});
  ASSERT_EQ(f.machine.narrowOutput.size(), 2u);
  EXPECT_EQ(f.machine.narrowOutput[0], std::string(1023, 'q'));
  EXPECT_EQ(f.machine.wideOutput[0], std::u16string(1023, u'q'));
}

TEST(Trace, SwitchIsReadOnceAtLoadAndHonoursAnExplicitZero) {
  struct Case {
    const char* name;
    std::function<void(testing::FakePlatform&)> setup;
    bool tracing;
  };
  const std::u16string key = u"Software\\Vennor\\Lumaset";
  const std::vector<Case> cases = {
      {"no key", [](testing::FakePlatform&) {}, false},
      {"key without DumpMsg", [&](testing::FakePlatform& m) { m.createKey(Hive::LocalMachine, key); }, true},
      {"DumpMsg 1", [&](testing::FakePlatform& m) { m.setDword(Hive::LocalMachine, key, u"DumpMsg", 1); }, true},
      {"DumpMsg 0", [&](testing::FakePlatform& m) { m.setDword(Hive::LocalMachine, key, u"DumpMsg", 0); }, false},
      {"DumpMsg a string", [&](testing::FakePlatform& m) { m.setString(Hive::LocalMachine, key, u"DumpMsg", u"0"); }, true},
      {"key under the user's hive only", [&](testing::FakePlatform& m) { m.createKey(Hive::CurrentUser, key); }, false},
  };
  for (const auto& c : cases) {
    FakeLibrary f(false);
    c.setup(f.machine);
    f.reload();
    EXPECT_EQ(f.lib->tracing(), c.tracing) << c.name;
    // Changing the registry later has no effect on a loaded library.
    f.machine.setDword(Hive::LocalMachine, key, u"DumpMsg", c.tracing ? 0 : 1);
    EXPECT_EQ(f.lib->tracing(), c.tracing) << c.name;
    EXPECT_EQ(f.machine.open.handles, 0) << c.name;
  }
}

TEST(ModuleDirectory, DirectoryOfTheLibraryFileWithoutTrailingBackslash) {
  FakeLibrary f;
  f.machine.moduleFile = u"C:\\Program Files\\Vendor\\Dravik.dll";
  EXPECT_EQ(GetModuleDirectory(*f.lib), u"C:\\Program Files\\Vendor");
  EXPECT_EQ(ToolPath(*f.lib, u"Letrim.exe"), u"C:\\Program Files\\Vendor\\Letrim.exe");
  f.machine.faults.fail("system.moduleFileName");
  EXPECT_EQ(GetModuleDirectory(*f.lib), std::nullopt);
  EXPECT_EQ(ToolPath(*f.lib, u"Letrim.exe"), std::nullopt);  // never "\Letrim.exe"
}

TEST(ModuleDirectory, ToolPathThatDoesNotFitMaxPathIsRefused) {
  FakeLibrary f;
  f.machine.moduleFile = u"C:\\" + std::u16string(250, u'd') + u"\\D.dll";
  EXPECT_TRUE(GetModuleDirectory(*f.lib).has_value());
  EXPECT_EQ(ToolPath(*f.lib, u"Letrim.exe"), std::nullopt);  // 253 + 11 > 259
  EXPECT_TRUE(ToolPath(*f.lib, u"a.exe").has_value());
}

TEST(SystemProgram, ResolvedInTheSystemDirectory) {
  FakeLibrary f;
  f.machine.systemDirectory = u"C:\\WINDOWS\\Sysnative";
  EXPECT_EQ(SystemProgramPath(*f.lib, u"Diskpart.exe"), u"C:\\WINDOWS\\Sysnative\\Diskpart.exe");
  f.machine.systemDirectory.clear();
  EXPECT_EQ(SystemProgramPath(*f.lib, u"Diskpart.exe"), std::nullopt);
}

TEST(RunAndWait, FillsTheLaunchRecordWaitsAndCloses) {
  FakeLibrary f;
  const RunResult r = RunAndWait(*f.lib, u"C:\\T\\Tagwell.exe", u"3", 20000);
  EXPECT_TRUE(r.launched);
  EXPECT_EQ(r.wait, platform::win::kWaitObject0);
  ASSERT_EQ(f.machine.launches.size(), 1u);
  const auto& launch = f.machine.launches[0];
  EXPECT_EQ(launch.record.cbSize, 60u);
  EXPECT_EQ(launch.record.fMask, 0x40u);
  EXPECT_EQ(launch.record.file, u"C:\\T\\Tagwell.exe");
  EXPECT_EQ(launch.record.parameters, u"3");
  EXPECT_EQ(launch.record.nShow, 0);
  EXPECT_EQ(launch.waits, std::vector<std::uint32_t>{20000});
  EXPECT_EQ(f.machine.open.handles, 0);
}

TEST(RunAndWait, AProgramThatDoesNotStartReturnsAtOnce) {
  FakeLibrary f;
  f.machine.program(u"missing.exe").starts = false;
  const RunResult r = RunAndWait(*f.lib, u"missing.exe", u"", platform::win::kInfinite);
  EXPECT_FALSE(r.launched);
  EXPECT_EQ(r.wait, platform::win::kWaitFailed);
  ASSERT_EQ(f.machine.launches.size(), 1u);
  EXPECT_TRUE(f.machine.launches[0].waits.empty());
  EXPECT_EQ(f.machine.open.handles, 0);
}

}  // namespace
}  // namespace dravik
