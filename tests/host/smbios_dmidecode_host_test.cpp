// SMBIOS tables written as dmidecode dump files into the machine's smbios.bin, read by
// `dmidecode --from-dump` and by the library through the host build's WMI: the version, the
// identity fields, the enclosure's OEM field and the OEM strings must agree wherever our version
// gates let a field through.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "smbios/identity.h"
#include "smbios/oem_record.h"
#include "smbios/smbios_table.h"
#include "smbios_builder.h"
#include "smbios_support.h"

namespace dravik::hosttest {
namespace {

using testing::Bytes;
using testing::SmbiosBuilder;
using testing::SmbiosDump;

constexpr std::array<std::uint8_t, 16> kUuid = {0x4C, 0x4C, 0x45, 0x44, 0x00, 0x51, 0x10, 0x80,
                                                0x80, 0x48, 0xB4, 0xC0, 0x4F, 0x50, 0x33, 0x32};

void WriteDump(const MachineDir& m, const Bytes& dump) {
  m.write("smbios.bin", std::string(dump.begin(), dump.end()));
}

std::string Field(const DecodedStructure* s, const std::string& name) {
  if (s == nullptr) return "<no structure>";
  const auto it = s->fields.find(name);
  return it == s->fields.end() ? "<not shown>" : it->second;
}

// What dmidecode's formatted area holds at `offset`, `size` bytes; nothing when the structure is
// shorter.
std::optional<Bytes> RawField(const DecodedStructure* s, std::size_t offset, std::size_t size) {
  if (s == nullptr || s->raw.size() < offset + size) return std::nullopt;
  return Bytes(s->raw.begin() + static_cast<std::ptrdiff_t>(offset),
               s->raw.begin() + static_cast<std::ptrdiff_t>(offset + size));
}

// The library's record of each parsed type, read through the host WMI.
struct Parsed {
  SmbiosVersion version;
  smbios::SystemInfoRecord system;
  smbios::EnclosureRecord enclosure;
  std::vector<std::string> oemStrings;
  std::optional<std::string> product, serial;
};

Parsed Parse(const MachineDir& m) {
  HostLibrary h(m);
  Parsed p;
  const auto table = smbios::QuerySMBiosTables(h.lib());
  EXPECT_TRUE(table);
  if (!table) return p;
  p.version = h.lib().smbiosVersion;
  const auto system = smbios::ReadSystemInfo(table->bytes, p.version);
  EXPECT_TRUE(system);
  if (system) p.system = *system;
  if (p.system.productName) p.product = std::string(*p.system.productName);
  if (p.system.serialNumber) p.serial = std::string(*p.system.serialNumber);
  const auto enclosure = smbios::ReadEnclosureInfo(table->bytes, p.version);
  EXPECT_TRUE(enclosure);
  if (enclosure) p.enclosure = *enclosure;
  const auto oem = smbios::ReadOemStrings(table->bytes);
  EXPECT_TRUE(oem);
  if (oem)
    for (const auto s : oem->strings) p.oemStrings.emplace_back(s);
  return p;
}

std::string Hex32(const std::array<std::uint8_t, 4>& b) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%02X%02X%02X%02X", b[3], b[2], b[1], b[0]);
  return text;
}

TEST(SmbiosDmidecode, VersionGatesAgainstDmidecodeAcrossVersions) {
  struct Case {
    std::uint8_t major, minor;
    const char* dmidecodeVersion;
    bool enclosureField;
  };
  const std::vector<Case> cases = {
      {2, 3, "2.3", false}, {2, 4, "2.4", true}, {2, 6, "2.6", true},
      {3, 0, "3.0.0", true}, {3, 1, "3.1.0", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dmidecodeVersion);
    MachineDir m;
    SmbiosBuilder b;
    b.biosInfo()
        .systemInfo("Tremonte XR-7", "DEU9123456", kUuid)
        .enclosure(0x00020100)
        .oemStrings({"CDS_P", "HDRBDRW", "Vendor text"})
        .endOfTable();
    WriteDump(m, SmbiosDump(b, c.major, c.minor));
    const Decoded d = Dmidecode(m.path("smbios.bin"));
    EXPECT_EQ(d.version, c.dmidecodeVersion);

    const Parsed p = Parse(m);
    EXPECT_EQ(p.version.major, c.major);
    EXPECT_EQ(p.version.minor, c.minor);

    const DecodedStructure* system = d.first(1);
    EXPECT_EQ(p.product.value_or("<absent>"), Field(system, "Product Name"));
    EXPECT_EQ(p.serial.value_or("<absent>"), Field(system, "Serial Number"));
    EXPECT_EQ(RawField(system, 0x08, 16), Bytes(p.system.uuid.begin(), p.system.uuid.end()));

    const DecodedStructure* enclosure = d.first(3);
    if (c.enclosureField)
      EXPECT_EQ(Hex32(p.enclosure.oemDefined), Field(enclosure, "OEM Information"));
    else
      EXPECT_EQ(p.enclosure.oemDefined, (std::array<std::uint8_t, 4>{}));

    const DecodedStructure* oem = d.first(11);
    ASSERT_NE(oem, nullptr);
    std::vector<std::string> shown;
    for (const auto& line : oem->lines) shown.push_back(line.substr(line.find(": ") + 2));
    EXPECT_EQ(p.oemStrings, shown);
  }
}

TEST(SmbiosDmidecode, FieldsBeyondTheFormattedAreaAreNotTaken) {
  // A 2.0-sized System Information structure (8 bytes: no UUID) and a 2.0-sized enclosure
  // (9 bytes: no OEM field) in tables that claim 2.7: dmidecode shows neither field, and the
  // library takes neither, where the strings that follow would otherwise be read as the field.
  MachineDir m;
  SmbiosBuilder b;
  b.biosInfo().systemInfo("Castavel 3", "USA7531234", kUuid, 0x08).enclosure(0x00000200, 0x09)
      .oemStrings({})
      .endOfTable();
  WriteDump(m, SmbiosDump(b, 2, 7));
  const Decoded d = Dmidecode(m.path("smbios.bin"));
  const Parsed p = Parse(m);
  EXPECT_EQ(Field(d.first(1), "UUID"), "<not shown>");
  EXPECT_EQ(p.system.uuid, (std::array<std::uint8_t, 16>{}));
  EXPECT_EQ(p.product.value_or("<absent>"), Field(d.first(1), "Product Name"));
  EXPECT_EQ(p.serial.value_or("<absent>"), Field(d.first(1), "Serial Number"));
  EXPECT_EQ(Field(d.first(3), "OEM Information"), "<not shown>");
  EXPECT_EQ(p.enclosure.oemDefined, (std::array<std::uint8_t, 4>{}));
}

// A legacy DMI 2.0 entry point ("_DMI_" alone, the version in BCD), as dmidecode dumps a
// pre-SMBIOS table: version 2.1 gives the product name and the serial number, not the UUID.
TEST(SmbiosDmidecode, LegacyDmiEntryPoint) {
  MachineDir m;
  SmbiosBuilder b;
  b.biosInfo().systemInfo("Tremonte 1", "DEU0011234", kUuid).oemStrings({"CDS_E"}).enclosure(0)
      .endOfTable();
  // Byte by byte on purpose, apart from bytes/smbios_entry.h: dmidecode checks the reader.
  Bytes dump(32, 0);
  const std::string anchor = "_DMI_";
  std::copy(anchor.begin(), anchor.end(), dump.begin());
  const auto length = static_cast<std::uint16_t>(b.table().size());
  dump[0x06] = static_cast<std::uint8_t>(length & 0xFF);
  dump[0x07] = static_cast<std::uint8_t>(length >> 8);
  dump[0x08] = 32;  // table address
  dump[0x0C] = static_cast<std::uint8_t>(b.structures());
  dump[0x0E] = 0x21;  // DMI 2.1
  unsigned sum = 0;
  for (std::size_t i = 0; i < 0x0F; ++i) sum += dump[i];
  dump[0x05] = static_cast<std::uint8_t>((256 - (sum & 0xFF)) & 0xFF);
  dump.insert(dump.end(), b.table().begin(), b.table().end());
  WriteDump(m, dump);

  const Decoded d = Dmidecode(m.path("smbios.bin"));
  const Parsed p = Parse(m);
  EXPECT_EQ(p.version.major, 2);
  EXPECT_EQ(p.version.minor, 1);
  EXPECT_EQ(p.product.value_or("<absent>"), Field(d.first(1), "Product Name"));
  EXPECT_EQ(p.serial.value_or("<absent>"), Field(d.first(1), "Serial Number"));
  EXPECT_EQ(p.system.uuid, (std::array<std::uint8_t, 16>{}));
  EXPECT_EQ(p.oemStrings, (std::vector<std::string>{Field(d.first(11), "String 1")}));
}

// This machine's own firmware table, when it has one and it can be read: dumped by dmidecode
// itself, then read back by both.
TEST(SmbiosDmidecode, ThisMachinesOwnTable) {
  if (access("/sys/firmware/dmi/tables/DMI", R_OK) != 0 ||
      access("/sys/firmware/dmi/tables/smbios_entry_point", R_OK) != 0)
    GTEST_SKIP() << "no readable /sys/firmware/dmi/tables";
  MachineDir m;
  const std::string dump = m.path("smbios.bin");
  const std::string tool =
      access("/usr/sbin/dmidecode", X_OK) == 0 ? "/usr/sbin/dmidecode" : "dmidecode";
  if (std::system((tool + " --dump-bin '" + dump + "' >/dev/null 2>&1").c_str()) != 0)
    GTEST_SKIP() << "dmidecode --dump-bin could not read the firmware table";
  const Decoded d = Dmidecode(dump);
  HostLibrary h(m);
  const auto table = smbios::QuerySMBiosTables(h.lib());
  ASSERT_TRUE(table);
  const auto system = smbios::ReadSystemInfo(*table);
  ASSERT_TRUE(system);
  const DecodedStructure* s = d.first(1);
  // dmidecode shows a missing string as "Not Specified".
  EXPECT_EQ(system->productName ? std::string(*system->productName) : "Not Specified",
            Field(s, "Product Name"));
  EXPECT_EQ(RawField(s, 0x08, 16), Bytes(system->uuid.begin(), system->uuid.end()));
}

}  // namespace
}  // namespace dravik::hosttest
