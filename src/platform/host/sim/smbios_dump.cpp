#include "platform/host/sim/smbios_dump.h"

#include <algorithm>
#include <string_view>

#include "bytes/le.h"

namespace dravik::platform::host {

namespace {

bool StartsWith(std::span<const std::uint8_t> bytes, std::string_view anchor) {
  if (bytes.size() < anchor.size()) return false;
  return std::equal(anchor.begin(), anchor.end(), bytes.begin(),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// Entry point fields, DSP0134 5.2.2 (the 64-bit "_SM3_" one), 5.2.1 (the 32-bit "_SM_" one, whose
// intermediate "_DMI_" anchor sits at 0x10) and the legacy "_DMI_" entry point alone.
namespace sm3 {
constexpr std::size_t kBytes = 0x18;
constexpr std::size_t kMajor = 0x07;
constexpr std::size_t kMinor = 0x08;
constexpr std::size_t kMaximumSize = 0x0C;  // u32
constexpr std::size_t kAddress = 0x10;      // u64
}  // namespace sm3
namespace sm {
constexpr std::size_t kBytes = 0x1F;
constexpr std::size_t kMajor = 0x06;
constexpr std::size_t kMinor = 0x07;
constexpr std::size_t kLength = 0x16;   // u16
constexpr std::size_t kAddress = 0x18;  // u32
}  // namespace sm
namespace dmi {
constexpr std::size_t kBytes = 0x0F;
constexpr std::size_t kLength = 0x06;    // u16
constexpr std::size_t kAddress = 0x08;   // u32
constexpr std::size_t kRevision = 0x0E;  // BCD: major in the high nibble
}  // namespace dmi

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
    if (bytes.size() < sm3::kBytes) return std::nullopt;
    dump.major = bytes[sm3::kMajor];
    dump.minor = bytes[sm3::kMinor];
    dump.table = TableAt(bytes, *bytes::LoadU64(bytes, sm3::kAddress),
                         *bytes::LoadU32(bytes, sm3::kMaximumSize));
  } else if (StartsWith(bytes, "_SM_")) {
    if (bytes.size() < sm::kBytes) return std::nullopt;
    dump.major = bytes[sm::kMajor];
    dump.minor = bytes[sm::kMinor];
    dump.table = TableAt(bytes, *bytes::LoadU32(bytes, sm::kAddress), *bytes::LoadU16(bytes, sm::kLength));
  } else if (StartsWith(bytes, "_DMI_")) {
    if (bytes.size() < dmi::kBytes) return std::nullopt;
    dump.major = static_cast<std::uint8_t>(bytes[dmi::kRevision] >> 4);
    dump.minor = static_cast<std::uint8_t>(bytes[dmi::kRevision] & 0x0F);
    dump.table = TableAt(bytes, *bytes::LoadU32(bytes, dmi::kAddress), *bytes::LoadU16(bytes, dmi::kLength));
  } else {
    return std::nullopt;
  }
  return dump;
}

}  // namespace dravik::platform::host
