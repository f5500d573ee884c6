// The boot.ini patcher over any file: the first byte picks the partition number (including
// ones out of range) and the file's attributes; the rest is the file. A success must change
// only the bytes after "partition(" markers, a failure nothing; the attributes come back.
#include <cstdint>
#include <vector>

#include "disk/disk.h"
#include "fuzz_support.h"

using namespace dravik;
using fuzz::Check;

namespace {

bool MarkerBefore(const std::vector<std::uint8_t>& text, std::size_t at) {
  static constexpr char kMarker[] = "partition(";
  constexpr std::size_t n = sizeof kMarker - 1;
  if (at < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t c = text[at - n + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<std::uint8_t>(c - 'A' + 'a');
    if (c != static_cast<std::uint8_t>(kMarker[i])) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size < 1) return 0;
  const int partition = (bytes[0] & 0x0F) - 2;  // -2 to 13
  const std::uint32_t attributes = (bytes[0] & 0x10) != 0
                                       ? platform::win::kFileAttributeReadOnly |
                                             platform::win::kFileAttributeHidden |
                                             platform::win::kFileAttributeSystem
                                       : platform::win::kFileAttributeNormal;
  const std::vector<std::uint8_t> original(bytes + 1, bytes + size);

  testing::FakeLibrary f;
  f.machine.addFile(u"C:\\boot.ini", original, attributes);
  const int result = disk::ChangeBootIni(*f.lib, "C:\\boot.ini", partition);
  Check(result == 0 || result == 1, "ChangeBootIni result");

  const testing::FakeFile* after = f.machine.file(u"C:\\boot.ini");
  Check(after != nullptr && after->bytes.size() == original.size(), "file keeps its size");
  Check(after->attributes == attributes, "attributes restored");
  if (result == 1) {
    Check(partition >= 1 && partition <= 9, "only numbers of one digit are written");
    for (std::size_t i = 0; i < original.size(); ++i) {
      if (after->bytes[i] == original[i]) continue;
      Check(MarkerBefore(original, i), "only bytes after a marker change");
      Check(after->bytes[i] == '0' + partition, "the byte becomes the number");
    }
  } else {
    Check(after->bytes == original, "a failure leaves the file as it was");
  }
  fuzz::CheckAllClosed(f.machine);
  return 0;
}
