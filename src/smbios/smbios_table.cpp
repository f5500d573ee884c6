#include "smbios/smbios_table.h"

#include "smbios/wmi_query.h"

namespace dravik::smbios {

namespace {

constexpr std::size_t kHeaderBytes = 4;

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

int QuerySMBiosTables(Library& lib, platform::Variant& vtData) {
  WmiStep failed = WmiStep::None;
  return QuerySMBiosTables(lib, vtData, failed);
}

int QuerySMBiosTables(Library& lib, platform::Variant& vtData, WmiStep& failed) {
  const WmiStep step = RunWmiQuery(lib, kSmbiosNamespace, kSmbiosQuery, [&](platform::WmiObject& o) {
    platform::Variant scratch;
    if (o.get(u"SmbiosMajorVersion", scratch)) {
      lib.smbiosVersion.major = LowByte(scratch);
      scratch = platform::Variant{};
      if (o.get(u"SmbiosMinorVersion", scratch)) lib.smbiosVersion.minor = LowByte(scratch);
    }
    vtData = platform::Variant{};  // an earlier instance's value is cleared first
    o.get(u"SMBiosData", vtData);
    return HoldsArray(vtData);
  });
  failed = step;
  if (step != WmiStep::None) return -1;
  return HoldsArray(vtData) ? 0 : -2;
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

int ReadSystemInfo(SystemInfoRecord& record, std::span<const std::uint8_t> data,
                   const SmbiosVersion& version) {
  const auto s = Find(data, kTypeSystemInformation);
  if (!s) return 0;
  record = SystemInfoRecord{};
  if (VersionAtLeast(version, 2, 1)) {
    record.productName = StringField(*s, 0x05);
    record.serialNumber = StringField(*s, 0x07);
  }
  if (VersionAtLeast(version, 2, 2)) CopyField(record.uuid, *s, 0x08);
  return 1;
}

int ReadEnclosureInfo(EnclosureRecord& record, std::span<const std::uint8_t> data,
                      const SmbiosVersion& version) {
  const auto s = Find(data, kTypeSystemEnclosure);
  if (!s) return 0;
  record = EnclosureRecord{};
  if (VersionAtLeast(version, 2, 4)) CopyField(record.oemDefined, *s, 0x0D);
  return 1;
}

int ReadOemStrings(OemStringsRecord& record, std::span<const std::uint8_t> data) {
  const auto s = Find(data, kTypeOemStrings);
  if (!s) return 0;
  record = OemStringsRecord{};
  if (!Inside(*s, 0x04, 1)) return 1;
  record.count = s->formatted[0x04];
  for (unsigned n = 1; n <= record.count; ++n) {
    const auto text = GetSMBiosString(s->strings, n);
    if (!text) break;  // a count beyond the set: the strings that are there
    record.strings.push_back(*text);
  }
  return 1;
}

}  // namespace dravik::smbios
