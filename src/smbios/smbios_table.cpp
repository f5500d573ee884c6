#include "smbios/smbios_table.h"

#include "smbios/wmi_query.h"

namespace dravik::smbios {

namespace {

constexpr std::size_t kHeaderBytes = 4;

// The fields read, by their offset in the structure (DSP0134 7.2 System Information, 7.4 System
// Enclosure or Chassis, 7.12 OEM Strings).
namespace system_info {
constexpr std::size_t kProductName = 0x05;   // string number
constexpr std::size_t kSerialNumber = 0x07;  // string number
constexpr std::size_t kUuid = 0x08;          // 16 bytes
}  // namespace system_info
namespace enclosure {
constexpr std::size_t kOemDefined = 0x0D;  // 4 bytes
}  // namespace enclosure
namespace oem_strings {
constexpr std::size_t kCount = 0x04;  // strings in the set
}  // namespace oem_strings

std::uint8_t LowByte(const platform::Variant& v) {
  return static_cast<std::uint8_t>(static_cast<std::uint64_t>(v.integer) & 0xFFu);
}

bool HoldsArray(const platform::Variant& v) { return (v.vt & platform::win::kVtArray) != 0; }

// Whether `size` bytes at `offset` lie inside the formatted area.
bool Inside(const StructureView& s, std::size_t offset, std::size_t size) {
  return offset <= s.formatted.size() && size <= s.formatted.size() - offset;
}

std::optional<std::string_view> StringField(const StructureView& s, std::size_t offset) {
  if (!Inside(s, offset, 1)) return std::nullopt;
  const std::uint8_t number = s.formatted[offset];
  if (number == 0) return std::nullopt;
  return GetSMBiosString(s.strings, number);
}

template <std::size_t N>
void CopyField(std::array<std::uint8_t, N>& out, const StructureView& s, std::size_t offset) {
  if (!Inside(s, offset, N)) return;
  for (std::size_t i = 0; i < N; ++i) out[i] = s.formatted[offset + i];
}

std::optional<StructureView> Find(std::span<const std::uint8_t> data, std::uint8_t type) {
  const auto offset = FindSMBiosStructure(data, type);
  if (!offset) return std::nullopt;
  return StructureAt(data, *offset);
}

}  // namespace

std::optional<SmbiosTable> QuerySMBiosTables(Library& lib) {
  auto table = FetchSmbiosTable(lib);
  if (!table) return std::nullopt;
  return std::move(table).value();
}

Result<SmbiosTable> FetchSmbiosTable(Library& lib) {
  platform::Variant vtData;
  SmbiosVersion version;
  const WmiStep step = RunWmiQuery(lib, kSmbiosNamespace, kSmbiosQuery, [&](platform::WmiObject& o) {
    platform::Variant scratch;
    if (o.get(u"SmbiosMajorVersion", scratch)) {
      lib.smbiosVersion.major = LowByte(scratch);
      scratch = platform::Variant{};
      if (o.get(u"SmbiosMinorVersion", scratch)) lib.smbiosVersion.minor = LowByte(scratch);
    }
    // Taken while the query holds the process's turn, which other threads' queries wait for.
    version = lib.smbiosVersion;
    vtData = platform::Variant{};  // an earlier instance's value is cleared first
    o.get(u"SMBiosData", vtData);
    return HoldsArray(vtData);
  });
  if (step != WmiStep::None)
    return Fail(Errc::kReadFailed, WmiStepName(step), "WMI step " + std::string(WmiStepName(step)) + " failed");
  if (!HoldsArray(vtData)) return Fail(Errc::kAbsent, "SMBiosData", "WMI gave no SMBiosData byte array");
  return SmbiosTable{version, std::move(vtData.bytes), vtData.unreadElements};
}

std::optional<StructureView> StructureAt(std::span<const std::uint8_t> data, std::size_t offset) {
  if (offset > data.size() || data.size() - offset < kHeaderBytes) return std::nullopt;
  const std::size_t length = data[offset + 1];
  // A Length below the header's own size is no structure; walking on from it would be guessing.
  if (length < kHeaderBytes || length > data.size() - offset) return std::nullopt;
  const std::size_t setStart = offset + length;
  for (std::size_t i = setStart; i + 1 < data.size(); ++i) {
    if (data[i] == 0 && data[i + 1] == 0)
      return StructureView{data.subspan(offset, length), data.subspan(setStart, i + 2 - setStart)};
  }
  return std::nullopt;
}

std::optional<std::size_t> FindSMBiosStructure(std::span<const std::uint8_t> data,
                                               std::uint8_t type) {
  if (data.empty()) return std::nullopt;
  std::size_t offset = 0;
  while (offset < data.size()) {
    // A structure that does not lie wholly inside the data ends the walk, the one sought included.
    const auto s = StructureAt(data, offset);
    if (!s) return std::nullopt;
    if (offset != 0 && data[offset] == type) return offset;
    offset += s->formatted.size() + s->strings.size();
  }
  return std::nullopt;
}

std::optional<std::string_view> GetSMBiosString(std::span<const std::uint8_t> strings,
                                                unsigned number) {
  if (number == 0) return std::nullopt;
  std::size_t pos = 0;
  for (unsigned n = 1;; ++n) {
    std::size_t end = pos;
    while (end < strings.size() && strings[end] != 0) ++end;
    if (end >= strings.size() || end == pos) return std::nullopt;  // unterminated, or the set ends
    if (n == number)
      return std::string_view(reinterpret_cast<const char*>(strings.data() + pos), end - pos);
    pos = end + 1;
  }
}

bool VersionAtLeast(const SmbiosVersion& version, std::uint8_t major, std::uint8_t minor) {
  return version.major > major || (version.major == major && version.minor >= minor);
}

std::optional<SystemInfoRecord> ReadSystemInfo(std::span<const std::uint8_t> data,
                                               const SmbiosVersion& version) {
  const auto s = Find(data, kTypeSystemInformation);
  if (!s) return std::nullopt;
  SystemInfoRecord record;
  if (VersionAtLeast(version, 2, 1)) {
    record.productName = StringField(*s, system_info::kProductName);
    record.serialNumber = StringField(*s, system_info::kSerialNumber);
  }
  if (VersionAtLeast(version, 2, 2)) CopyField(record.uuid, *s, system_info::kUuid);
  return record;
}

std::optional<EnclosureRecord> ReadEnclosureInfo(std::span<const std::uint8_t> data,
                                                 const SmbiosVersion& version) {
  const auto s = Find(data, kTypeSystemEnclosure);
  if (!s) return std::nullopt;
  EnclosureRecord record;
  if (VersionAtLeast(version, 2, 4)) CopyField(record.oemDefined, *s, enclosure::kOemDefined);
  return record;
}

std::optional<OemStringsRecord> ReadOemStrings(std::span<const std::uint8_t> data) {
  const auto s = Find(data, kTypeOemStrings);
  if (!s) return std::nullopt;
  OemStringsRecord record;
  if (!Inside(*s, oem_strings::kCount, 1)) return record;
  record.count = s->formatted[oem_strings::kCount];
  for (unsigned n = 1; n <= record.count; ++n) {
    const auto text = GetSMBiosString(s->strings, n);
    if (!text) break;  // a count beyond the set: the strings that are there
    record.strings.push_back(*text);
  }
  return record;
}

}  // namespace dravik::smbios
