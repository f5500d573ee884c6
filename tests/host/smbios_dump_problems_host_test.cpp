// smbios.bin against dmidecode, case by case: inspect's problems for a dump are exactly the
// warnings `dmidecode --from-dump` prints for it, in its words (structures after End-of-Table,
// counts and lengths that do not match, a structure cut short, a broken entry), and the dump a
// capture writes from the bare table (all WMI gives) decodes in dmidecode as the firmware's
// own dump does, with the same warnings.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "capture/machine_files.h"
#include "platform/host/sim/smbios_dump.h"

namespace dravik::hosttest {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Structure(std::uint8_t type, std::uint16_t handle, Bytes body, const std::vector<std::string>& strings) {
  Bytes s = {type, static_cast<std::uint8_t>(4 + body.size()), static_cast<std::uint8_t>(handle),
             static_cast<std::uint8_t>(handle >> 8)};
  s.insert(s.end(), body.begin(), body.end());
  for (const auto& text : strings) {
    s.insert(s.end(), text.begin(), text.end());
    s.push_back(0);
  }
  if (strings.empty()) s.push_back(0);
  s.push_back(0);
  return s;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const Bytes kBios = Structure(0, 0, {1, 2, 0, 0xF0, 3, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {"Vennor", "1.0"});
const Bytes kSystem = Structure(1, 1, Join({{1, 2, 3, 4}, Bytes(16, 0x11), {6}}), {"Brym", "Castavel", "V", "SER1"});
const Bytes kEnd = Structure(127, 2, {}, {});
const Bytes kBoard = Structure(2, 3, {1, 2}, {"Board", "KX-7"});

// The entry points here are written byte by byte on purpose, apart from bytes/smbios_entry.h,
// which the reader and the capture's writer share: dmidecode is the check of both.
// A firmware's dump: a 2.x entry point with the count and length it announces.
Bytes Dump2(const Bytes& table, std::uint16_t count, std::optional<std::uint16_t> length = {}) {
  Bytes d(32, 0);
  const char sm[] = "_SM_", dmi[] = "_DMI_";
  std::copy(sm, sm + 4, d.begin());
  d[5] = 0x1F, d[6] = 2, d[7] = 7;
  std::copy(dmi, dmi + 5, d.begin() + 0x10);
  const std::uint16_t len = length.value_or(static_cast<std::uint16_t>(table.size()));
  d[0x16] = static_cast<std::uint8_t>(len), d[0x17] = static_cast<std::uint8_t>(len >> 8);
  d[0x18] = 32;
  d[0x1C] = static_cast<std::uint8_t>(count), d[0x1D] = static_cast<std::uint8_t>(count >> 8);
  d[0x1E] = 0x27;
  unsigned sum = 0;
  for (std::size_t i = 0x10; i < 0x1F; ++i) sum += d[i];
  d[0x15] = static_cast<std::uint8_t>(0x100 - (sum & 0xFF));
  sum = 0;
  for (std::size_t i = 0; i < 0x1F; ++i) sum += d[i];
  d[4] = static_cast<std::uint8_t>(0x100 - (sum & 0xFF));
  d.insert(d.end(), table.begin(), table.end());
  return d;
}

Bytes Dump3(const Bytes& table, std::uint32_t maximum) {
  Bytes d(32, 0);
  const char sm3[] = "_SM3_";
  std::copy(sm3, sm3 + 5, d.begin());
  d[6] = 0x18, d[7] = 3, d[8] = 2, d[0xA] = 1;
  for (std::size_t i = 0; i < 4; ++i) d[0x0C + i] = static_cast<std::uint8_t>(maximum >> (8 * i));
  d[0x10] = 32;
  unsigned sum = 0;
  for (std::size_t i = 0; i < 0x18; ++i) sum += d[i];
  d[5] = static_cast<std::uint8_t>(0x100 - (sum & 0xFF));
  d.insert(d.end(), table.begin(), table.end());
  return d;
}

struct Decoded {
  std::string out, warnings;  // standard output without its first lines (they name the file); standard error
};

Decoded Dmidecode(const Bytes& dump) {
  char name[] = "/tmp/dravik-dmi-XXXXXX";
  const int fd = mkstemp(name);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, dump.data(), dump.size()), static_cast<ssize_t>(dump.size()));
  close(fd);
  const std::string file(name);
  const std::string command = (access("/usr/sbin/dmidecode", X_OK) == 0 ? "/usr/sbin/dmidecode" : "dmidecode") +
                              std::string(" --from-dump ") + file + " >" + file + ".out 2>" + file + ".err";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  const auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  Decoded d{read(file + ".out"), read(file + ".err")};
  const std::size_t from = d.out.find("Reading SMBIOS/DMI data from file");
  if (from != std::string::npos) d.out = d.out.substr(d.out.find('\n', from) + 1);
  for (const auto& f : {file, file + ".out", file + ".err"}) std::remove(f.c_str());
  return d;
}

std::string Lines(const std::vector<std::string>& problems) {
  std::string out;
  for (const auto& p : problems) out += p + "\n";
  return out;
}

struct Case {
  const char* name;
  Bytes dump;
  bool capturable;  // a table whose announced count is every structure in it, as firmware gives
};

std::vector<Case> Cases() {
  const Bytes plain = Join({kBios, kSystem, kEnd});
  const Bytes after = Join({kBios, kSystem, kEnd, kBoard});
  const Bytes cut = Join({kBios, kSystem, Bytes(kBoard.begin(), kBoard.begin() + 8)});
  const Bytes padded = Join({plain, Bytes(10, 0)});
  return {
      {"plain", Dump2(plain, 3), true},
      {"a structure after End-of-Table", Dump2(after, 4), true},
      {"a count short of that structure", Dump2(after, 3), false},
      {"a count beyond the table", Dump2(after, 5), false},
      {"a length short of the last structure", Dump2(after, 4, static_cast<std::uint16_t>(plain.size())), false},
      {"a length beyond the file", Dump2(plain, 3, 200), false},
      {"the last structure cut short", Dump2(cut, 3), true},
      {"the last structure cut short and a count beyond", Dump2(cut, 4), false},
      {"zeros after End-of-Table, counted", Dump2(padded, 3), true},
      {"zeros after End-of-Table, read as structures", Dump2(padded, 5), false},
      {"a count of 0", Dump2(after, 0), false},
      {"an entry shorter than its header", Dump2(Join({kBios, {1, 2, 0, 0}, kSystem, kEnd}), 4), false},
      {"SMBIOS 3, a structure after End-of-Table", Dump3(after, static_cast<std::uint32_t>(after.size())), false},
      {"SMBIOS 3, a maximum size above the table", Dump3(plain, 4096), false},
      {"SMBIOS 3, the last structure cut short", Dump3(cut, 4096), false},
  };
}

// dmidecode's warning lines, without the blank line it prints after a broken table.
std::string WarningLines(const std::string& text) {
  std::string out, line;
  std::istringstream in(text);
  while (std::getline(in, line))
    if (!line.empty()) out += line + "\n";
  return out;
}

TEST(SmbiosDumpProblems, AreWhatDmidecodeWarnsInItsWords) {
  for (const Case& c : Cases())
    EXPECT_EQ(Lines(platform::host::SmbiosDumpProblems(c.dump)), WarningLines(Dmidecode(c.dump).warnings)) << c.name;
}

// The capture sees the bare table (and the version) through WMI; for a table whose count is the
// firmware's own, dmidecode reads the captured dump as the original, warnings included.
TEST(SmbiosDumpProblems, ACapturedDumpDecodesAsTheFirmwaresOwn) {
  for (const Case& c : Cases()) {
    if (!c.capturable) continue;
    const auto parsed = platform::host::ParseSmbiosDump(c.dump);
    ASSERT_TRUE(parsed) << c.name;
    const Bytes captured = capture::SmbiosDumpFile(parsed->major, parsed->minor, parsed->table);
    const Decoded original = Dmidecode(c.dump), replay = Dmidecode(captured);
    EXPECT_EQ(replay.out, original.out) << c.name;
    EXPECT_EQ(replay.warnings, original.warnings) << c.name;
  }
}

}  // namespace
}  // namespace dravik::hosttest
