#include "platform/host/sim/smbios_dump.h"

#include <algorithm>
#include <string_view>

namespace dravik::platform::host {

namespace {

bool StartsWith(std::span<const std::uint8_t> bytes, std::string_view anchor) {
  if (bytes.size() < anchor.size()) return false;
  return std::equal(anchor.begin(), anchor.end(), bytes.begin(),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

std::uint64_t Le(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t size) {
  std::uint64_t v = 0;
  for (std::size_t i = size; i-- > 0;) v = v << 8 | bytes[at + i];
  return v;
}

std::vector<std::uint8_t> TableAt(std::span<const std::uint8_t> bytes, std::uint64_t address,
                                  std::uint64_t length) {
  if (address >= bytes.size()) return {};
  const std::uint64_t n = std::min<std::uint64_t>(length, bytes.size() - address);
  const auto first = bytes.begin() + static_cast<std::ptrdiff_t>(address);
  return {first, first + static_cast<std::ptrdiff_t>(n)};
}

}  // namespace

std::optional<SmbiosDump> ParseSmbiosDump(std::span<const std::uint8_t> bytes) {
  SmbiosDump dump;
  if (StartsWith(bytes, "_SM3_")) {
    if (bytes.size() < 0x18) return std::nullopt;
    dump.major = bytes[0x07];
    dump.minor = bytes[0x08];
    dump.table = TableAt(bytes, Le(bytes, 0x10, 8), Le(bytes, 0x0C, 4));  // maximum size
  } else if (StartsWith(bytes, "_SM_")) {
    if (bytes.size() < 0x1F) return std::nullopt;
    dump.major = bytes[0x06];
    dump.minor = bytes[0x07];
    dump.table = TableAt(bytes, Le(bytes, 0x18, 4), Le(bytes, 0x16, 2));
  } else if (StartsWith(bytes, "_DMI_")) {
    if (bytes.size() < 0x0F) return std::nullopt;
    dump.major = static_cast<std::uint8_t>(bytes[0x0E] >> 4);
    dump.minor = static_cast<std::uint8_t>(bytes[0x0E] & 0x0F);
    dump.table = TableAt(bytes, Le(bytes, 0x08, 4), Le(bytes, 0x06, 2));
  } else {
    return std::nullopt;
  }
  return dump;
}

}  // namespace dravik::platform::host
