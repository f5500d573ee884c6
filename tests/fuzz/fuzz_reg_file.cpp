// The host build's registry.reg reader over any bytes (both headers, both encodings), and the
// key lookups the library makes over what it read.
#include <cstdint>

#include "fuzz_support.h"
#include "platform/host/sim/encoding.h"
#include "platform/host/sim/reg_file.h"

using namespace dravik;
using namespace dravik::platform;
using fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const auto parsed = host::RegFile::Parse(std::span<const std::uint8_t>(bytes, size));
  const host::RegFile* file = &parsed;
  for (const auto& p : parsed.problems()) Check(p.line >= 1 && !p.what.empty(), "a problem says where and what");
  if (!parsed.recognised()) return 0;
  static constexpr std::u16string_view kKeys[] = {
      u"", u"Software", u"Software\\Vennor\\Lumaset", u"Software\\KXFlag", u"\\Software\\\\KXFlag\\",
      u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", u"Control Panel\\International\\Geo", u"a",
  };
  for (const Hive hive : {Hive::LocalMachine, Hive::CurrentUser}) {
    Check(file->find(hive, u"") != nullptr, "a hive always opens");
    for (const auto key : kKeys) {
      const host::RegFileKey* k = file->find(hive, key);
      if (k == nullptr) continue;
      // regedit keeps hex(N) data as it stands, so a dword may hold any number of bytes; what
      // is checked is that every value keeps the name it is filed under.
      for (const auto& [id, v] : k->values) Check(id == host::Fold(v.name), "value filed by its name");
    }
  }
  return 0;
}
