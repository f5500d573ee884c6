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
    EXPECT_EQ(f.machine.faults.calls("directory.list"), 0) << c.path;
    EXPECT_EQ(f.machine.traceLines(),
              (std::vector<std::string>{
                  std::string("[Dravik] RecursiveDelDir() Path = ") + c.path + ", DelTop = " + std::to_string(c.delTop),
                  std::string("[Dravik] RecursiveDelDir() Link not descended Path = ") + c.path}))
        << c.path;
  }
}

TEST(RecursiveDelDir, DelTopZeroGivesOneOnlyWhenEverythingBelowWent) {
  Tree f;
  f.machine.faults.fail("directory.setAttributes");  // the read-only files stay
  EXPECT_EQ(volume::RecursiveDelDir(*f.lib, "C:\\T", 0), 0);
  EXPECT_TRUE(f.machine.hasFile(u"C:\\T\\a.txt"));
  EXPECT_FALSE(f.machine.hasFile(u"C:\\T\\c.txt"));
  // The line is written whenever the first attempt failed.
  EXPECT_EQ(f.machine.traceLines()[1], "[Dravik] RecursiveDelDir() Del file Path = C:\\T\\a.txt");

  Tree g;
  g.machine.faults.fail("directory.list");
  EXPECT_EQ(volume::RecursiveDelDir(*g.lib, "C:\\T", 0), 0);
  EXPECT_EQ(volume::RecursiveDelDir(*g.lib, "C:\\T", 1), 0);  // not empty: the removal fails
  EXPECT_TRUE(g.machine.hasFile(u"C:\\T\\c.txt"));
}

TEST(RecursiveDelDir, TopRemovalRetriedOnceWithNormalAttributes) {
  FakeLibrary f;
  f.machine.addDirectory(u"C:\\R", kFileAttributeDirectory | kFileAttributeReadOnly);
  EXPECT_EQ(volume::RecursiveDelDir(*f.lib, "C:\\R", 1), 1);
  EXPECT_FALSE(f.machine.hasFile(u"C:\\R"));
  EXPECT_EQ(f.machine.faults.calls("files.removeDirectoryW"), 2);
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

// Names that the ANSI code page's best fit turns into "\" (U+FF3C, U+2215, U+FE68), on a file,
// a folder and a file inside that folder: each is a name inside the tree, deleted as listed.
TEST(RecursiveDelDir, NamesThatBestFitIntoBackslashesAreDeletedInsideTheTree) {
  FakeLibrary f;
  f.machine.addDirectory(u"C:\\work");
  f.machine.addDirectory(u"C:\\work\\T");
  f.machine.addFile(u"C:\\work\\T\\a\uFF3C..\uFF3C..\uFF3C..\uFF3Ckeep\uFF3Cimportant.txt", {1});
  const std::u16string folder = u"C:\\work\\T\\b\u2215..\u2215..\u2215..\u2215keep2";
  f.machine.addDirectory(folder);
  f.machine.addFile(folder + u"\\c\uFE68..\uFE68..\uFE68..\uFE68..\uFE68keep3.txt", {2});
  f.machine.addDirectory(u"C:\\keep");
  f.machine.addFile(u"C:\\keep\\important.txt", {3});
  f.machine.addDirectory(u"C:\\keep2");
  f.machine.addFile(u"C:\\keep2\\x.txt", {4});
  f.machine.addFile(u"C:\\keep3.txt", {5});
  EXPECT_EQ(volume::RecursiveDelDir(*f.lib, "C:\\work\\T", 1), 1);
  EXPECT_FALSE(f.machine.hasFile(u"C:\\work\\T"));
  for (const char16_t* kept : {u"C:\\keep\\important.txt", u"C:\\keep2", u"C:\\keep2\\x.txt", u"C:\\keep3.txt"})
    EXPECT_TRUE(f.machine.hasFile(kept)) << testing::Narrow(kept);
  EXPECT_EQ(f.machine.traceLines(),
            (std::vector<std::string>{"[Dravik] RecursiveDelDir() Path = C:\\work\\T, DelTop = 1",
                                      "[Dravik] RecursiveDelDir() Path = C:\\work\\T\\b?..?..?..?keep2, DelTop = 1"}));
  EXPECT_TRUE(f.machine.open.allClosed()) << f.machine.open.describe();
}

// Another process renames a folder of the tree once the walk has deleted five files in it and
// puts a junction to C:\keep3 in its place: nothing of C:\keep3 goes.
TEST(RecursiveDelDir, AFolderSwappedForALinkDuringTheWalkLeadsNowhereElse) {
  Tree f;
  f.machine.addDirectory(u"C:\\work");
  f.machine.addDirectory(u"C:\\work\\T");
  f.machine.addDirectory(u"C:\\work\\T\\sub");
  f.machine.addDirectory(u"C:\\keep3");
  for (int i = 0; i < 20; ++i) {
    const std::u16string name = testing::Widen("f" + std::to_string(100 + i));
    f.machine.addFile(u"C:\\work\\T\\sub\\" + name, {1});
    f.machine.addFile(u"C:\\keep3\\" + name, {2});
  }
  bool swapped = false;
  f.machine.faults.at("fs.removed", 5, [&] {
    swapped = f.machine.rename(u"C:\\work\\T\\sub", u"C:\\work\\T\\old");
    if (swapped) f.machine.addLink(u"C:\\work\\T\\sub", u"C:\\keep3");
  });
  static_cast<void>(volume::RecursiveDelDir(*f.lib, "C:\\work\\T", 1));
  EXPECT_EQ(f.below(u"C:\\keep3").size(), 20u);
  // Windows: the folder is held without FILE_SHARE_DELETE, so the rename is refused.
  EXPECT_FALSE(swapped);
  EXPECT_FALSE(f.machine.hasFile(u"C:\\work\\T"));
  EXPECT_TRUE(f.machine.open.allClosed()) << f.machine.open.describe();
}

}  // namespace
}  // namespace dravik
