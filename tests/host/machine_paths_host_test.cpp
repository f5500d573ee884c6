// Windows paths on the simulated machine: what the text names (the pure part), then where it
// lies in a machine folder (names matched without regard to case where the exact one is missing).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine_dir.h"
#include "platform/host/machine.h"
#include "platform/host/sim/windows_path.h"

namespace dravik::hosttest {
namespace {

using platform::host::ParseWindowsPath;
using Kind = platform::host::WindowsPath::Kind;

TEST(WindowsPath, WhatTheTextNames) {
  struct Case {
    std::u16string path;
    Kind kind;
    std::string name;
    char16_t drive;
    std::vector<std::u16string> parts;
  };
  const std::vector<Case> cases = {
      {u"", Kind::None, "", 0, {}},
      {u"\\\\.\\PhysicalDrive0", Kind::PhysicalDrive, "PhysicalDrive0", 0, {}},
      {u"//./physicaldrive12", Kind::PhysicalDrive, "PhysicalDrive12", 0, {}},
      {u"\\\\.\\PhysicalDrive1234", Kind::None, "", 0, {}},  // four digits name no disk
      {u"\\\\.\\PhysicalDrive", Kind::None, "", 0, {}},
      {u"\\\\.\\x:", Kind::Volume, "", u'x', {}},
      {u"\\\\.\\CON", Kind::None, "", 0, {}},
      {u"\\\\server\\share\\f", Kind::None, "", 0, {}},  // UNC
      {u"/usr/lib\\x", Kind::Host, "/usr/lib/x", 0, {}},
      {u"dir\\file.txt", Kind::Host, "dir/file.txt", 0, {}},
      {u"C:\\WINDOWS\\system32\\Diskpart.exe", Kind::SystemFolder, "", u'C', {u"Diskpart.exe"}},
      {u"c:/windows/SYSTEM32/../system32/./x", Kind::SystemFolder, "", u'c', {u"x"}},
      {u"D:\\WINDOWS\\system32\\x", Kind::Drive, "", u'D', {u"WINDOWS", u"system32", u"x"}},
      {u"\\ZN\\Bin\\quarel.ini", Kind::Drive, "", u'C', {u"ZN", u"Bin", u"quarel.ini"}},
      {u"D:\\a\\..\\..\\b", Kind::Drive, "", u'D', {u"b"}},  // never above the root
      {std::u16string(u"C:\\x\0junk", 9), Kind::Drive, "", u'C', {u"x"}},
  };
  for (const auto& c : cases) {
    const auto p = ParseWindowsPath(c.path);
    const std::string name(c.path.begin(), c.path.end());  // the cases are ASCII
    EXPECT_EQ(p.kind, c.kind) << name;
    EXPECT_EQ(p.name, c.name) << name;
    EXPECT_EQ(p.drive, c.drive) << name;
    EXPECT_EQ(p.parts, c.parts) << name;
  }
}

TEST(WindowsPath, ResolvedInTheMachineFolder) {
  testing::MachineDir m;
  m.write("drive_c/ZN/Bin/Quarel.INI", "x");
  m.write("system32/Diskpart.exe", "x", 0755);
  const platform::host::Machine machine(m.root());
  EXPECT_EQ(machine.resolve(u"C:\\zn\\bin\\quarel.ini"), m.path("dosdevices/c:/ZN/Bin/Quarel.INI"));
  EXPECT_EQ(machine.resolve(u"c:\\windows\\system32\\DISKPART.EXE"), m.path("system32/Diskpart.exe"));
  // A file about to be made keeps the name given below the last folder that exists.
  EXPECT_EQ(machine.resolve(u"C:\\ZN\\new\\Partition.txt"), m.path("dosdevices/c:/ZN/new/Partition.txt"));
  EXPECT_EQ(machine.resolve(u"\\\\.\\PhysicalDrive3"), m.path("disks/PhysicalDrive3"));
  EXPECT_EQ(machine.resolve(u"\\\\.\\C:"), m.path("dosdevices/c:"));
  EXPECT_FALSE(machine.resolve(u"Q:\\x"));  // no such drive letter

  const platform::host::Machine none("");
  EXPECT_FALSE(none.resolve(u"C:\\x"));
  EXPECT_FALSE(none.resolve(u"\\\\.\\PhysicalDrive0"));
  EXPECT_EQ(none.resolve(u"/tmp/x"), "/tmp/x");  // host paths need no machine
}

}  // namespace
}  // namespace dravik::hosttest
