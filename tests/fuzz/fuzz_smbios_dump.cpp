// The host build's smbios.bin reader over any file, and the problems it names in dmidecode's
// words; then the input's own bytes as a version and a table, written as dmidecode dumps them
// (the fixtures' writer) and read back.
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "platform/host/sim/smbios_dump.h"
#include "smbios_builder.h"

using namespace dravik;
using namespace dravik::platform::host;
using fuzz::Check;

namespace {

bool StartsWith(std::span<const std::uint8_t> bytes, std::string_view anchor) {
  return bytes.size() >= anchor.size() && std::equal(anchor.begin(), anchor.end(), bytes.begin(),
                                                     [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::span<const std::uint8_t> file(bytes, size);
  const auto dump = ParseSmbiosDump(file);
  const auto problems = SmbiosDumpProblems(file);
  for (const auto& p : problems) Check(!p.empty(), "a problem is a sentence");
  const bool anchored = StartsWith(file, "_SM3_") || StartsWith(file, "_SM_") || StartsWith(file, "_DMI_");
  if (!anchored) Check(!dump && !problems.empty(), "no entry point: no dump, and a problem says so");
  if (!dump) {
    Check(!problems.empty(), "a file that does not read says why");
  } else {
    Check(anchored, "a dump has an entry point");
    Check(dump->table.size() <= size, "the table comes from the file");
  }

  if (size < 2) return 0;
  const std::uint8_t major = bytes[0], minor = bytes[1];
  const std::span<const std::uint8_t> table = file.subspan(2, std::min<std::size_t>(size - 2, 0xFFFF));
  testing::SmbiosBuilder builder;
  builder.raw(testing::Bytes(table.begin(), table.end()));
  const auto written = testing::SmbiosDump(builder, major, minor);
  const auto back = ParseSmbiosDump(written);
  Check(back && back->major == major && back->minor == minor &&
            std::equal(back->table.begin(), back->table.end(), table.begin(), table.end()),
        "a written dump reads back with its version and table");
  return 0;
}
