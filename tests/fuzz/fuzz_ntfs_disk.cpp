// The raw NTFS reader over any disk: the input is disk 0, read for "znkxd.ini" from every table
// entry, with the whole-cluster buffer of a stream bounded low so that a hostile size is
// refused rather than allocated. A file read must fit that bound; no handle may stay open.
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "ntfs/ntfs.h"

using namespace dravik;
using fuzz::Check;

namespace {
constexpr std::uint64_t kMaxStream = 1u << 20;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  fake::FakeLibrary f(false);
  f.machine.disk(u"\\\\.\\PhysicalDrive0").bytes.assign(bytes, bytes + size);
  for (int index = 0; index < 4; ++index) {
    for (const char* name : {"znkxd.ini", "other.txt"}) {
      const auto file = ntfs::ReadNtfsFile(f.lib->os().devices, f.lib->positioning, 0, index,
                                           name, kMaxStream);
      if (file) Check(file->size() <= kMaxStream, "file within the stream bound");
      fuzz::CheckAllClosed(f.machine);
    }
  }
  return 0;
}
