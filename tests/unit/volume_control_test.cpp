#include <gtest/gtest.h>

#include "fake_platform.h"
#include "volume/volume.h"

namespace dravik {
namespace {

using testing::FakeLibrary;

constexpr char16_t kChkdsk[] = u"C:\\WINDOWS\\system32\\Chkdsk.exe";
constexpr char16_t kFormat[] = u"C:\\WINDOWS\\system32\\format.com";
constexpr char16_t kLetrim[] = u"C:\\Program Files\\Vendor\\Letrim.exe";

struct Started {
  std::u16string file, parameters;
  bool operator==(const Started&) const = default;
};

std::vector<Started> Starts(const testing::FakePlatform& m) {
  std::vector<Started> out;
  for (const auto& l : m.launches) out.push_back({l.record.file, l.record.parameters});
  return out;
}

// A machine with the volume X: and the letter tool beside the library.
struct Volumes : FakeLibrary {
  Volumes() {
    machine.disk(u"\\\\.\\X:");
    machine.addFile(kLetrim);
  }
  testing::FakeDisk& x() { return machine.disk(u"\\\\.\\X:"); }
};

TEST(UnMount, LocksDismountsUnlocksThenChecksAndTakesTheLetterAway) {
  Volumes f;
  EXPECT_EQ(volume::UnMount(*f.lib, 0, u"X"), 1);
  EXPECT_EQ(f.x().volumeCalls, (std::vector<std::string>{"lock", "dismount", "unlock"}));
  EXPECT_EQ(Starts(f.machine), (std::vector<Started>{{kChkdsk, u"/X /F X:"}, {kLetrim, u"-r X:"}}));
  for (const auto& l : f.machine.launches) EXPECT_EQ(l.waits, (std::vector<std::uint32_t>{0xFFFFFFFFu}));
  EXPECT_EQ(f.machine.traceLines(),
            (std::vector<std::string>{
                "[Dravik] UnMount() Disc=0, DrvLetter=X",
                "[Dravik] UnMount() File=C:\\WINDOWS\\system32\\Chkdsk.exe, Param=/X /F X:",
                "[Dravik] UnMount() File=C:\\Program Files\\Vendor\\Letrim.exe, Param=-r X:",
                "[Dravik] UnMount() Finish"}));
  EXPECT_TRUE(f.machine.open.allClosed());
}

TEST(UnMount, ALetterStringThatIsNotOneLetterIsRefusedBeforeAnythingRuns) {
  for (const std::u16string letter : {u"XY", u"", u"1", u"X:", u"X /F C", u"\u00c4"}) {
    Volumes f;
    f.machine.disk(u"\\\\.\\" + letter + u":");  // even a volume of that name is not opened
    EXPECT_EQ(volume::UnMount(*f.lib, 2, letter), 0);
    EXPECT_EQ(f.machine.faults.calls("devices.openW"), 0);
    EXPECT_TRUE(f.machine.launches.empty());
    const std::string narrow = testing::Narrow(letter);
    EXPECT_EQ(f.machine.traceLines(),
              (std::vector<std::string>{"[Dravik] UnMount() Disc=2, DrvLetter=" + narrow,
                                        "[Dravik] UnMount() Open volume failed " + narrow}));
  }
}

TEST(UnMount, AVolumeThatDoesNotOpenEndsTheCall) {
  FakeLibrary f;
  f.machine.addFile(kLetrim);
  EXPECT_EQ(volume::UnMount(*f.lib, 0, u"q"), 0);
  EXPECT_TRUE(f.machine.launches.empty());
  EXPECT_EQ(f.machine.traceLines().back(), "[Dravik] UnMount() Open volume failed q");
}

TEST(UnMount, AFailedControlCodeIsTracedAndTheRestOfTheStepSkipped) {
  struct Case {
    bool testing::FakeDisk::*fails;
    std::vector<std::string> calls;
    std::string line;
  };
  const std::vector<Case> cases = {
      {&testing::FakeDisk::lockFails, {"lock"}, "[Dravik] UnMount() Lock volume failed X"},
      {&testing::FakeDisk::dismountFails, {"lock", "dismount"}, "[Dravik] UnMount() Dismount volume failed X"},
      {&testing::FakeDisk::unlockFails, {"lock", "dismount", "unlock"}, "[Dravik] UnMount() Unlock volume failed X"},
  };
  for (const auto& c : cases) {
    Volumes f;
    f.x().*c.fails = true;
    EXPECT_EQ(volume::UnMount(*f.lib, 0, u"X"), 1) << c.line;
    EXPECT_EQ(f.x().volumeCalls, c.calls);
    EXPECT_EQ(f.machine.traceLines()[1], c.line);
    EXPECT_EQ(f.machine.launches.size(), 2u) << "the disk checker and the letter tool still run";
  }
}

TEST(UnMount, WithoutARunnableLetterToolTheResultIsZeroAfterTheDiskChecker) {
  struct Case {
    const char* name;
    std::function<void(Volumes&)> setup;
  };
  const std::vector<Case> cases = {
      {"tool missing", [](Volumes& f) { f.machine.files().clear(); }},
      {"library directory unknown", [](Volumes& f) { f.machine.faults.fail("system.moduleFileName"); }},
      {"tool does not start", [](Volumes& f) { f.machine.program(kLetrim).starts = false; }},
  };
  for (const auto& c : cases) {
    Volumes f;
    c.setup(f);
    EXPECT_EQ(volume::UnMount(*f.lib, 0, u"X"), 0) << c.name;
    ASSERT_FALSE(f.machine.launches.empty()) << c.name;
    EXPECT_EQ(f.machine.launches[0].record.file, kChkdsk) << c.name;
    for (const auto& l : f.machine.launches) EXPECT_NE(l.record.file, u"\\Letrim.exe") << c.name;
    EXPECT_NE(f.machine.traceLines().back(), "[Dravik] UnMount() Finish") << c.name;
  }
}

TEST(UnMount, SystemProgramsAreNamedByTheirFullPath) {
  Volumes f;
  f.machine.systemDirectory = u"C:\\WINDOWS\\Sysnative";
  EXPECT_EQ(volume::UnMount(*f.lib, 0, u"X"), 1);
  EXPECT_EQ(f.machine.launches[0].record.file, u"C:\\WINDOWS\\Sysnative\\Chkdsk.exe");
}

TEST(Format, CommandLinesFromTheFirstCharacterOfTheLetter) {
  struct Case {
    std::u16string letter;
    int detail;
    std::u16string command;
  };
  const std::vector<Case> cases = {
      {u"X", 0, u"X: /FS:NTFS /y /q"}, {u"X", 1, u"X: /FS:NTFS /y "}, {u"X", -7, u"X: /FS:NTFS /y "},
      {u"XY", 0, u"X: /FS:NTFS /y /q"}, {u"x:\\", 0, u"x: /FS:NTFS /y /q"},
  };
  for (const auto& c : cases) {
    FakeLibrary f;
    EXPECT_EQ(volume::Format(*f.lib, c.letter, c.detail), 1);
    EXPECT_EQ(Starts(f.machine), (std::vector<Started>{{kFormat, c.command}}));
    EXPECT_EQ(f.machine.launches[0].waits, (std::vector<std::uint32_t>{0xFFFFFFFFu}));
    const std::string letter = testing::Narrow(c.letter);
    EXPECT_EQ(f.machine.traceLines(),
              (std::vector<std::string>{
                  "[Dravik] Format() DrvLetter=" + letter + ", Detail=" + std::to_string(c.detail),
                  "[Dravik] Format() Command=" + testing::Narrow(c.command), "[Dravik] Format() End"}));
  }
}

TEST(Format, AFirstCharacterThatIsNotALetterStartsNothing) {
  for (const std::u16string letter : {u"", u"1", u":", u" X", u"\\"}) {
    FakeLibrary f;
    EXPECT_EQ(volume::Format(*f.lib, letter, 0), 0);
    EXPECT_TRUE(f.machine.launches.empty());
    EXPECT_EQ(f.machine.traceLines().size(), 1u);
  }
}

TEST(Format, ResultIsWhetherFormatComStarted) {
  FakeLibrary f;
  f.machine.program(kFormat).starts = false;
  EXPECT_EQ(volume::Format(*f.lib, u"X", 0), 0);
  EXPECT_EQ(f.machine.traceLines().back(), "[Dravik] Format() End");
  f.machine.program(kFormat).starts = true;
  f.machine.program(kFormat).waitResults = {0xFFFFFFFFu};  // its end is not what counts
  EXPECT_EQ(volume::Format(*f.lib, u"X", 0), 1);
  f.machine.systemDirectory.clear();
  EXPECT_EQ(volume::Format(*f.lib, u"X", 0), 0);
  EXPECT_EQ(f.machine.launches.size(), 2u);
}

}  // namespace
}  // namespace dravik
