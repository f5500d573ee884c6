// The raw NTFS reader over any disk: the input is disk 0, read for "znkxd.ini" from every table
// entry. Streams are not capped here: the reader's own checks must keep a hostile size from
// being allocated (the fuzzer's memory limit catches one that is). No handle may stay open.
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "ntfs/ntfs.h"

using namespace dravik;
using fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  testing::FakeLibrary f(false);
  f.machine.disk(u"\\\\.\\PhysicalDrive0").bytes.assign(bytes, bytes + size);
  for (int index = 0; index < 4; ++index) {
    for (const char* name : {"znkxd.ini", "other.txt"}) {
      const auto file = ntfs::ReadNtfsFile(f.lib->os().devices, f.lib->positioning, 0, index, name);
      // Every byte of a file comes off the partition, which lies on this disk.
      if (file) Check(file->size() <= size, "a file no larger than the disk");
      fuzz::CheckAllClosed(f.machine);
    }
  }
  return 0;
}
