// The SMBIOS entry points (DSP0134 5.2), named once for the simulated machine's dump reader and
// the capture's dump writer: the 64-bit "_SM3_" one, the 32-bit "_SM_" one (whose second half,
// from 0x10, is the legacy "_DMI_" entry point under its own checksum) and the legacy one alone.
// Offsets are from the entry point's first byte; every checksum makes its bytes sum to zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace dravik::smbios_entry {

namespace sm3 {
inline constexpr std::string_view kAnchor = "_SM3_";
inline constexpr std::size_t kBytes = 0x18;
inline constexpr std::size_t kChecksum = 0x05;
inline constexpr std::size_t kLength = 0x06;       // the entry point's own length: kBytes
inline constexpr std::size_t kMajor = 0x07;
inline constexpr std::size_t kMinor = 0x08;
inline constexpr std::size_t kRevision = 0x0A;     // the entry point's revision: 1
inline constexpr std::size_t kMaximumSize = 0x0C;  // u32: the table's size at most
inline constexpr std::size_t kAddress = 0x10;      // u64
}  // namespace sm3

namespace dmi {
inline constexpr std::string_view kAnchor = "_DMI_";
inline constexpr std::size_t kBytes = 0x0F;
inline constexpr std::size_t kChecksum = 0x05;
inline constexpr std::size_t kLength = 0x06;    // u16: the table's length
inline constexpr std::size_t kAddress = 0x08;   // u32
inline constexpr std::size_t kCount = 0x0C;     // u16: the structures in the table
inline constexpr std::size_t kRevision = 0x0E;  // BCD: major in the high nibble
}  // namespace dmi

namespace sm {
inline constexpr std::string_view kAnchor = "_SM_";
inline constexpr std::size_t kBytes = 0x1F;
inline constexpr std::size_t kChecksum = 0x04;
inline constexpr std::size_t kEntryLength = 0x05;  // the entry point's own length: kBytes
inline constexpr std::size_t kMajor = 0x06;
inline constexpr std::size_t kMinor = 0x07;
inline constexpr std::size_t kLargest = 0x08;      // u16: the longest structure, strings included
inline constexpr std::size_t kDmi = 0x10;          // the legacy entry point
inline constexpr std::size_t kLength = kDmi + dmi::kLength;
inline constexpr std::size_t kAddress = kDmi + dmi::kAddress;
inline constexpr std::size_t kCount = kDmi + dmi::kCount;
inline constexpr std::size_t kRevision = kDmi + dmi::kRevision;
}  // namespace sm

// Stores at `at` the byte that makes the `length` bytes from `from` (that byte among them) sum
// to zero; the caller keeps them inside `entry`.
inline void StoreChecksum(std::span<std::uint8_t> entry, std::size_t from, std::size_t length, std::size_t at) {
  entry[at] = 0;
  unsigned sum = 0;
  for (std::size_t i = from; i < from + length; ++i) sum += entry[i];
  entry[at] = static_cast<std::uint8_t>((0x100 - (sum & 0xFF)) & 0xFF);
}

}  // namespace dravik::smbios_entry
