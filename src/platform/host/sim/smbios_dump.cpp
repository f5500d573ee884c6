#include "platform/host/sim/smbios_dump.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "bytes/dmi_walk.h"
#include "bytes/le.h"
#include "bytes/smbios_entry.h"

namespace dravik::platform::host {

namespace {

bool StartsWith(std::span<const std::uint8_t> bytes, std::string_view anchor) {
  if (bytes.size() < anchor.size()) return false;
  return std::equal(anchor.begin(), anchor.end(), bytes.begin(),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

namespace sm3 = smbios_entry::sm3;
namespace sm = smbios_entry::sm;
namespace dmi = smbios_entry::dmi;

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
  if (StartsWith(bytes, sm3::kAnchor)) {
    if (bytes.size() < sm3::kBytes) return std::nullopt;
    dump.major = bytes[sm3::kMajor];
    dump.minor = bytes[sm3::kMinor];
    dump.table = TableAt(bytes, *bytes::LoadU64(bytes, sm3::kAddress),
                         *bytes::LoadU32(bytes, sm3::kMaximumSize));
  } else if (StartsWith(bytes, sm::kAnchor)) {
    if (bytes.size() < sm::kBytes) return std::nullopt;
    dump.major = bytes[sm::kMajor];
    dump.minor = bytes[sm::kMinor];
    dump.table = TableAt(bytes, *bytes::LoadU32(bytes, sm::kAddress), *bytes::LoadU16(bytes, sm::kLength));
  } else if (StartsWith(bytes, dmi::kAnchor)) {
    if (bytes.size() < dmi::kBytes) return std::nullopt;
    dump.major = static_cast<std::uint8_t>(bytes[dmi::kRevision] >> 4);
    dump.minor = static_cast<std::uint8_t>(bytes[dmi::kRevision] & 0x0F);
    dump.table = TableAt(bytes, *bytes::LoadU32(bytes, dmi::kAddress), *bytes::LoadU16(bytes, dmi::kLength));
  } else {
    return std::nullopt;
  }
  return dump;
}

namespace {

std::string N(std::uint64_t n) { return std::to_string(n); }

}  // namespace

std::vector<std::string> SmbiosDumpProblems(std::span<const std::uint8_t> bytes) {
  struct Kind {
    std::string_view anchor;
    std::size_t size, address;
    unsigned addressBytes;
    std::size_t length;
    unsigned lengthBytes;
    std::size_t count;  // 0: none
  };
  // "_SM3_" has no structure count.
  static constexpr Kind kKinds[] = {{sm3::kAnchor, sm3::kBytes, sm3::kAddress, 8, sm3::kMaximumSize, 4, 0},
                                    {sm::kAnchor, sm::kBytes, sm::kAddress, 4, sm::kLength, 2, sm::kCount},
                                    {dmi::kAnchor, dmi::kBytes, dmi::kAddress, 4, dmi::kLength, 2, dmi::kCount}};
  const Kind* kind = nullptr;
  for (const Kind& k : kKinds)
    if (StartsWith(bytes, k.anchor)) kind = &k;
  if (kind == nullptr) return {"no SMBIOS entry point (_SM3_, _SM_ or _DMI_) at offset 0"};
  if (bytes.size() < kind->size)
    return {std::string(kind->anchor) + " entry point cut short: " + N(bytes.size()) + " of its " +
            N(kind->size) + " bytes"};
  std::vector<std::string> problems;
  const std::uint64_t address = bytes::LoadUnsigned(bytes, kind->address, kind->addressBytes).value_or(0);
  const std::uint64_t length = bytes::LoadUnsigned(bytes, kind->length, kind->lengthBytes).value_or(0);
  const std::uint64_t available = address < bytes.size() ? bytes.size() - address : 0;
  // SMBIOS 3 gives the table's maximum size, which a shorter table may well stay under.
  if (available < length && kind->count != 0)
    problems.push_back("Wrong DMI structures length: " + N(length) + " bytes announced, only " +
                       N(available) + " bytes available.");
  // The walk dmidecode makes, and its warnings in its words, only those.
  const auto table = TableAt(bytes, address, length);
  const std::uint64_t announced = kind->count != 0 ? bytes::LoadU16(bytes, kind->count).value_or(0) : 0;
  const bytes::DmiWalk walk = bytes::WalkDmiTable(table, static_cast<std::size_t>(announced), kind->count == 0);
  if (walk.broken) {
    problems.push_back("Invalid entry length (" + N(walk.brokenLength) + "). DMI table is broken! Stop.");
    return problems;
  }
  if (announced != 0 && walk.decoded != announced)
    problems.push_back("Wrong DMI structures count: " + N(announced) + " announced, only " + N(walk.decoded) +
                       " decoded.");
  // SMBIOS 3 gives a maximum size, which the structures may stay under.
  if (walk.occupied > table.size() || (kind->count != 0 && walk.occupied != table.size()))
    problems.push_back("Wrong DMI structures length: " + N(table.size()) + " bytes announced, structures occupy " +
                       N(walk.occupied) + " bytes.");
  return problems;
}

}  // namespace dravik::platform::host
