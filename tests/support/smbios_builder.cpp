#include "smbios_builder.h"

#include <algorithm>

#include "bytes/le.h"
#include "bytes/smbios_entry.h"

namespace dravik::testing {

SmbiosBuilder& SmbiosBuilder::add(std::uint8_t type, Bytes fields,
                                  std::vector<std::string> strings, std::uint8_t length) {
  const std::size_t start = table_.size();
  table_.push_back(type);
  table_.push_back(length != 0 ? length : static_cast<std::uint8_t>(4 + fields.size()));
  table_.resize(table_.size() + 2);
  bytes::StoreU16(table_, table_.size() - 2, count_);  // the handle
  table_.insert(table_.end(), fields.begin(), fields.end());
  for (const auto& s : strings) {
    table_.insert(table_.end(), s.begin(), s.end());
    table_.push_back(0);
  }
  if (strings.empty()) table_.push_back(0);
  table_.push_back(0);
  ++count_;
  largest_ = std::max(largest_, static_cast<std::uint16_t>(table_.size() - start));
  return *this;
}

SmbiosBuilder& SmbiosBuilder::raw(const Bytes& bytes) {
  table_.insert(table_.end(), bytes.begin(), bytes.end());
  return *this;
}

SmbiosBuilder& SmbiosBuilder::biosInfo(const std::string& vendor, const std::string& version) {
  Bytes f(0x12 - 4, 0);
  f[0] = 1;                     // 04h vendor
  f[1] = 2;                     // 05h version
  bytes::StoreU16(f, 2, 0xE800);          // 06h starting segment
  f[4] = 3;                     // 08h release date
  f[5] = 0x0F;                  // 09h ROM size: 1 MiB
  bytes::StoreU32(f, 6, 0x08);            // 0Ah characteristics: not supported
  return add(0, f, {vendor, version, "01/01/2020"});
}

SmbiosBuilder& SmbiosBuilder::systemInfo(const std::string& product, const std::string& serial,
                                         const std::array<std::uint8_t, 16>& uuid,
                                         std::uint8_t length) {
  Bytes f(0x1B - 4, 0);
  std::vector<std::string> strings{"Dravik Test Maker"};
  f[0] = 1;  // 04h manufacturer
  if (!product.empty()) {
    strings.push_back(product);
    f[1] = static_cast<std::uint8_t>(strings.size());  // 05h product name
  }
  strings.push_back("1.0");
  f[2] = static_cast<std::uint8_t>(strings.size());  // 06h version
  if (!serial.empty()) {
    strings.push_back(serial);
    f[3] = static_cast<std::uint8_t>(strings.size());  // 07h serial number
  }
  std::copy(uuid.begin(), uuid.end(), f.begin() + 4);  // 08h UUID
  f[0x18 - 4] = 6;                                    // 18h wake-up type: power switch
  f.resize(std::max<std::size_t>(length, 4) - 4, 0);
  return add(1, f, strings);
}

SmbiosBuilder& SmbiosBuilder::enclosure(std::uint32_t oemDefined, std::uint8_t length) {
  Bytes f(0x15 - 4, 0);
  f[0] = 1;                 // 04h manufacturer
  f[1] = 0x0A;              // 05h type: notebook
  f[5] = f[6] = f[7] = 3;   // 09h to 0Bh: safe
  f[8] = 3;                 // 0Ch security: none
  bytes::StoreU32(f, 0x0D - 4, oemDefined);
  f.resize(std::max<std::size_t>(length, 4) - 4, 0);
  return add(3, f, {"Dravik Test Maker"});
}

SmbiosBuilder& SmbiosBuilder::oemStrings(const std::vector<std::string>& strings) {
  return add(11, {static_cast<std::uint8_t>(strings.size())}, strings);
}

SmbiosBuilder& SmbiosBuilder::endOfTable() { return add(127, {}); }

Bytes SmbiosDump(const SmbiosBuilder& builder, std::uint8_t major, std::uint8_t minor) {
  const Bytes& table = builder.table();
  // The whole file at its final size: growing it by the table afterwards makes GCC 12 (mingw, -O2)
  // warn of a copy from an empty region on every caller.
  Bytes dump(32 + table.size(), 0);
  std::copy(table.begin(), table.end(), dump.begin() + 32);
  namespace entry = smbios_entry;
  if (major >= 3) {
    std::copy(entry::sm3::kAnchor.begin(), entry::sm3::kAnchor.end(), dump.begin());
    dump[entry::sm3::kLength] = entry::sm3::kBytes;
    dump[entry::sm3::kMajor] = major;
    dump[entry::sm3::kMinor] = minor;
    dump[entry::sm3::kRevision] = 1;
    bytes::StoreU32(dump, entry::sm3::kMaximumSize, static_cast<std::uint32_t>(table.size()));
    bytes::StoreU64(dump, entry::sm3::kAddress, 32);  // the table address, as the dump places it
    entry::StoreChecksum(dump, 0, entry::sm3::kBytes, entry::sm3::kChecksum);
  } else {
    std::copy(entry::sm::kAnchor.begin(), entry::sm::kAnchor.end(), dump.begin());
    dump[entry::sm::kEntryLength] = entry::sm::kBytes;
    dump[entry::sm::kMajor] = major;
    dump[entry::sm::kMinor] = minor;
    bytes::StoreU16(dump, entry::sm::kLargest, builder.largestStructure());
    std::copy(entry::dmi::kAnchor.begin(), entry::dmi::kAnchor.end(), dump.begin() + entry::sm::kDmi);
    bytes::StoreU16(dump, entry::sm::kLength, static_cast<std::uint16_t>(table.size()));
    bytes::StoreU32(dump, entry::sm::kAddress, 32);
    bytes::StoreU16(dump, entry::sm::kCount, builder.structures());
    dump[entry::sm::kRevision] = static_cast<std::uint8_t>((major << 4) | (minor & 0x0F));
    entry::StoreChecksum(dump, entry::sm::kDmi, entry::dmi::kBytes, entry::sm::kDmi + entry::dmi::kChecksum);
    entry::StoreChecksum(dump, 0, entry::sm::kBytes, entry::sm::kChecksum);
  }
  return dump;
}

std::string CnbRecord(const std::string& version, char at12, char at14, char at17, char at19) {
  std::string r = version + std::string(23, 'x');
  r[12] = at12;
  r[14] = at14;
  r[17] = at17;
  r[19] = at19;
  return r;
}

testing::WmiInstance SmbiosInstance(std::uint8_t major, std::uint8_t minor, const Bytes& table) {
  using platform::Variant;
  namespace win = platform::win;
  testing::WmiInstance instance;
  instance[u"SmbiosMajorVersion"] = Variant{win::kVtUi1, {}, {}, major};
  instance[u"SmbiosMinorVersion"] = Variant{win::kVtUi1, {}, {}, minor};
  instance[u"SMBiosData"] = Variant{static_cast<std::uint16_t>(win::kVtArray | win::kVtUi1), {}, table, 0};
  return instance;
}

void InstallSmbios(testing::FakePlatform& machine, std::uint8_t major, std::uint8_t minor,
                   const Bytes& table) {
  machine.wmiClass(u"ROOT\\WMI", u"MSSmBios_RawSMBiosTables") = {SmbiosInstance(major, minor, table)};
}

}  // namespace dravik::testing
