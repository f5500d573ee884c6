#include <gtest/gtest.h>

#include "fake_platform.h"
#include "volume/volume.h"

namespace dravik {
namespace {

using testing::FakeLibrary;
using namespace platform::win;

// C:\T with a read-only file, a read-only subdirectory holding a read-only file, and a plain
// file.
struct Tree : FakeLibrary {
  Tree() {
    machine.addDirectory(u"C:\\T");
    machine.addFile(u"C:\\T\\a.txt", {1}, kFileAttributeReadOnly);
    machine.addDirectory(u"C:\\T\\Sub", kFileAttributeDirectory | kFileAttributeReadOnly);
    machine.addFile(u"C:\\T\\Sub\\b.txt", {2}, kFileAttributeReadOnly);
    machine.addFile(u"C:\\T\\c.txt", {3});
  }
  std::vector<std::string> below(const std::u16string& dir) {
    std::vector<std::string> out;
    const std::u16string prefix = testing::Fold(dir) + u"\\";
    for (const auto& [k, v] : machine.files())
      if (k.rfind(prefix, 0) == 0) out.push_back(testing::Narrow(k));
    return out;
  }
};

TEST(RecursiveDelDir, ReadOnlyFilesAndDirectoriesGoWithOneLineForEachReadOnlyFile) {
  struct Case {
    const char* path;
    int delTop;
    bool topStays;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"C:\\T", 1, false,
       {"[Dravik] RecursiveDelDir() Path = C:\\T, DelTop = 1",
        "[Dravik] RecursiveDelDir() Del file Path = C:\\T\\a.txt",
        "[Dravik] RecursiveDelDir() Path = C:\\T\\Sub, DelTop = 1",
        "[Dravik] RecursiveDelDir() Del file Path = C:\\T\\Sub\\b.txt"}},
      {"C:\\T\\", 1, false,
       {"[Dravik] RecursiveDelDir() Path = C:\\T\\, DelTop = 1",
        "[Dravik] RecursiveDelDir() Del file Path = C:\\T\\\\a.txt",
        "[Dravik] RecursiveDelDir() Path = C:\\T\\\\Sub, DelTop = 1",
        "[Dravik] RecursiveDelDir() Del file Path = C:\\T\\\\Sub\\b.txt"}},
      {"C:\\T", 0, true,
       {"[Dravik] RecursiveDelDir() Path = C:\\T, DelTop = 0",
        "[Dravik] RecursiveDelDir() Del file Path = C:\\T\\a.txt",
        "[Dravik] RecursiveDelDir() Path = C:\\T\\Sub, DelTop = 1",
        "[Dravik] RecursiveDelDir() Del file Path = C:\\T\\Sub\\b.txt"}},
  };
  for (const auto& c : cases) {
    Tree f;
    EXPECT_EQ(volume::RecursiveDelDir(*f.lib, c.path, c.delTop), 1) << c.path;
    EXPECT_TRUE(f.below(u"C:\\T").empty()) << c.path;
    EXPECT_EQ(f.machine.hasFile(u"C:\\T"), c.topStays) << c.path;
    EXPECT_EQ(f.machine.traceLines(), c.lines) << c.path;
    EXPECT_TRUE(f.machine.narrowOutput.size() == 2 * c.lines.size() && f.machine.wideOutput.empty());
    EXPECT_TRUE(f.machine.open.allClosed());
  }
}

TEST(RecursiveDelDir, AMissingPathGivesZeroAndOnlyTheFirstLine) {
  Tree f;
  EXPECT_EQ(volume::RecursiveDelDir(*f.lib, "C:\\Nowhere", 1), 0);
  EXPECT_EQ(f.machine.traceLines(),
            (std::vector<std::string>{"[Dravik] RecursiveDelDir() Path = C:\\Nowhere, DelTop = 1"}));
}

TEST(RecursiveDelDir, LinksAreRemovedAsLinksAndNeverDescended) {
  Tree f;
  // A junction to a directory elsewhere, seen through it with that directory's file, and a
  // symbolic link to a file.
  f.machine.addDirectory(u"C:\\T\\Junction", kFileAttributeDirectory | kFileAttributeReparsePoint);
  f.machine.addFile(u"C:\\T\\Junction\\precious.doc", {9});
  f.machine.addFile(u"C:\\T\\file-link", {}, kFileAttributeReparsePoint);
  EXPECT_EQ(volume::RecursiveDelDir(*f.lib, "C:\\T", 0), 1);
  EXPECT_FALSE(f.machine.hasFile(u"C:\\T\\Junction"));
  EXPECT_FALSE(f.machine.hasFile(u"C:\\T\\file-link"));
  EXPECT_TRUE(f.machine.hasFile(u"C:\\T\\Junction\\precious.doc"));
  for (const auto& line : f.machine.traceLines()) EXPECT_EQ(line.find("Junction"), std::string::npos) << line;
}

// A junction given as the path: what is seen through it is never listed, and only the link
// goes, and only with DelTop.
TEST(RecursiveDelDir, APathThatIsALinkIsNeverDescended) {
  struct Case {
    const char* path;
    int delTop;
    int result;
    bool linkStays;
  };
  for (const Case& c : {Case{"C:\\J", 0, 0, true}, Case{"C:\\J", 1, 1, false}, Case{"C:\\J\\", 1, 1, false}}) {
    FakeLibrary f;
    f.machine.addDirectory(u"C:\\J", kFileAttributeDirectory | kFileAttributeReparsePoint);
    f.machine.addFile(u"C:\\J\\precious.doc", {9});
    EXPECT_EQ(volume::RecursiveDelDir(*f.lib, c.path, c.delTop), c.result) << c.path;
    EXPECT_EQ(f.machine.hasFile(u"C:\\J"), c.linkStays) << c.path;
    EXPECT_TRUE(f.machine.hasFile(u"C:\\J\\precious.doc")) << c.path;
    EXPECT_EQ(f.machine.faults.calls("files.findA"), 0) << c.path;
    EXPECT_EQ(f.machine.traceLines(),
              (std::vector<std::string>{
                  std::string("[Dravik] RecursiveDelDir() Path = ") + c.path + ", DelTop = " + std::to_string(c.delTop),
                  std::string("[Dravik] RecursiveDelDir() Link not descended Path = ") + c.path}))
        << c.path;
  }
}

TEST(RecursiveDelDir, DelTopZeroGivesOneOnlyWhenEverythingBelowWent) {
  Tree f;
  f.machine.faults.fail("files.setAttributesA");  // the read-only files stay
  EXPECT_EQ(volume::RecursiveDelDir(*f.lib, "C:\\T", 0), 0);
  EXPECT_TRUE(f.machine.hasFile(u"C:\\T\\a.txt"));
  EXPECT_FALSE(f.machine.hasFile(u"C:\\T\\c.txt"));
  // The line is written whenever the first attempt failed.
  EXPECT_EQ(f.machine.traceLines()[1], "[Dravik] RecursiveDelDir() Del file Path = C:\\T\\a.txt");

  Tree g;
  g.machine.faults.fail("files.findA");
  EXPECT_EQ(volume::RecursiveDelDir(*g.lib, "C:\\T", 0), 0);
  EXPECT_EQ(volume::RecursiveDelDir(*g.lib, "C:\\T", 1), 0);  // not empty: the removal fails
  EXPECT_TRUE(g.machine.hasFile(u"C:\\T\\c.txt"));
}

TEST(RecursiveDelDir, TopRemovalRetriedOnceWithNormalAttributes) {
  FakeLibrary f;
  f.machine.addDirectory(u"C:\\R", kFileAttributeDirectory | kFileAttributeReadOnly);
  EXPECT_EQ(volume::RecursiveDelDir(*f.lib, "C:\\R", 1), 1);
  EXPECT_FALSE(f.machine.hasFile(u"C:\\R"));
  EXPECT_EQ(f.machine.faults.calls("files.removeDirectoryA"), 2);
}

TEST(RecursiveDelDir, PathsOverMaxPathArePassedOverAndMakeTheResultZero) {
  const std::string longName(250, 'n');
  {
    Tree f;
    f.machine.addFile(u"C:\\T\\" + testing::Widen(longName), {});  // 255 characters: fits
    f.machine.addFile(u"C:\\T\\Sub\\" + testing::Widen(longName), {});  // 259: fits
    f.machine.addFile(u"C:\\T\\Sub\\" + testing::Widen(longName) + u"x", {});  // 260: does not
    EXPECT_EQ(volume::RecursiveDelDir(*f.lib, "C:\\T", 0), 0);
    EXPECT_EQ(f.below(u"C:\\T"),
              (std::vector<std::string>{"c:\\t\\sub", "c:\\t\\sub\\" + longName + "x"}));
  }
  {
    FakeLibrary f;
    const std::string top = "C:\\" + std::string(257, 'd');  // 260 characters
    f.machine.addDirectory(testing::Widen(top));
    EXPECT_EQ(volume::RecursiveDelDir(*f.lib, top, 1), 0);
    EXPECT_TRUE(f.machine.hasFile(testing::Widen(top)));
  }
}

}  // namespace
}  // namespace dravik
