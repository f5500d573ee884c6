#include <gtest/gtest.h>

#include "fake_platform.h"
#include "volume/diskpart_script.h"

namespace dravik {
namespace {

using testing::FakeLibrary;

std::string Content(const testing::FakePlatform& m) {
  const testing::FakeFile* f = m.file(u"c:\\Partition.txt");
  return f ? std::string(f->bytes.begin(), f->bytes.end()) : std::string("<none>");
}

TEST(DiskpartScript, LinesEndInCarriageReturnLineFeed) {
  EXPECT_EQ(volume::ScriptBytes(u"select disk 0\n"), "select disk 0\r\n");
  FakeLibrary f;
  volume::DiskpartScript script(*f.lib);
  ASSERT_TRUE(script.create());
  EXPECT_TRUE(script.writeLine(u"select disk 1\n"));
  EXPECT_TRUE(script.writeLine(u"assign letter = X noerr\n"));
  EXPECT_TRUE(script.close());
  EXPECT_EQ(Content(f.machine), "select disk 1\r\nassign letter = X noerr\r\n");
  EXPECT_EQ(f.machine.open.files, 1);  // held for reading while Diskpart runs
  script.remove();
  EXPECT_EQ(Content(f.machine), "<none>");
  EXPECT_TRUE(f.machine.open.allClosed());
}

TEST(DiskpartScript, AFileAlreadyThereIsRemovedAndTheScriptMadeAfresh) {
  FakeLibrary f;
  f.machine.addFile(u"C:\\PARTITION.TXT", {'c', 'l', 'e', 'a', 'n', ' ', 'a', 'l', 'l'});
  volume::DiskpartScript script(*f.lib);
  ASSERT_TRUE(script.create());
  EXPECT_TRUE(script.writeLine(u"select disk 0\n"));
  EXPECT_TRUE(script.close());
  EXPECT_EQ(Content(f.machine), "select disk 0\r\n");
}

TEST(DiskpartScript, AFileThatCannotBeRemovedIsNotWrittenInto) {
  FakeLibrary f;
  // Read-only to us: DeleteFileW fails, so the exclusive creation fails too.
  f.machine.addFile(u"c:\\Partition.txt", {'x'}, platform::win::kFileAttributeReadOnly);
  volume::DiskpartScript script(*f.lib);
  EXPECT_FALSE(script.create());
  EXPECT_FALSE(script.writeLine(u"select disk 0\n"));
  EXPECT_EQ(Content(f.machine), "x");
}

TEST(DiskpartScript, AFailedWriteOrCloseLeavesNoScript) {
  for (const char* step : {"file.write", "file.shortWrite", "file.close"}) {
    FakeLibrary f;
    volume::DiskpartScript script(*f.lib);
    ASSERT_TRUE(script.create());
    EXPECT_TRUE(script.writeLine(u"select disk 0\n"));
    f.machine.faults.fail(step, 1);
    const bool ok = script.writeLine(u"delete partition override noerr\n") && script.close();
    EXPECT_FALSE(ok) << step;
    EXPECT_EQ(Content(f.machine), "<none>") << step;
    EXPECT_TRUE(f.machine.open.allClosed()) << step;
  }
}

}  // namespace
}  // namespace dravik
