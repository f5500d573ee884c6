#include "platform/host/sim/smbios_dump.h"

#include <algorithm>
#include <cstdio>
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

namespace {

std::string N(std::uint64_t n) { return std::to_string(n); }

std::string Handle(unsigned handle) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", handle);
  return text;
}

}  // namespace

std::vector<std::string> SmbiosDumpProblems(std::span<const std::uint8_t> bytes) {
  struct Kind {
    std::string_view anchor;
    std::size_t size, address, addressBytes, length, lengthBytes, count;  // count 0: none
  };
  static constexpr Kind kKinds[] = {{"_SM3_", 0x18, 0x10, 8, 0x0C, 4, 0},
                                    {"_SM_", 0x1F, 0x18, 4, 0x16, 2, 0x1C},
                                    {"_DMI_", 0x0F, 0x08, 4, 0x06, 2, 0x0C}};
  const Kind* kind = nullptr;
  for (const Kind& k : kKinds)
    if (StartsWith(bytes, k.anchor)) kind = &k;
  if (kind == nullptr) return {"no SMBIOS entry point (_SM3_, _SM_ or _DMI_) at offset 0"};
  if (bytes.size() < kind->size)
    return {std::string(kind->anchor) + " entry point cut short: " + N(bytes.size()) + " of its " +
            N(kind->size) + " bytes"};
  std::vector<std::string> problems;
  const std::uint64_t address = Le(bytes, kind->address, kind->addressBytes);
  const std::uint64_t length = Le(bytes, kind->length, kind->lengthBytes);
  const std::uint64_t available = address < bytes.size() ? bytes.size() - address : 0;
  // SMBIOS 3 gives the table's maximum size, which a shorter table may well stay under.
  if (available < length && kind->count != 0)
    problems.push_back("Wrong DMI structures length: " + N(length) + " bytes announced, only " +
                       N(available) + " bytes available.");
  const auto table = TableAt(bytes, address, length);
  std::size_t at = 0, decoded = 0;
  while (at + 4 <= table.size()) {
    const std::uint8_t type = table[at];
    const std::uint8_t formatted = table[at + 1];
    const unsigned handle = static_cast<unsigned>(table[at + 2] | table[at + 3] << 8);
    if (formatted < 4) {
      problems.push_back("Invalid entry length (" + N(formatted) + "). DMI table is broken! Stop.");
      break;
    }
    std::size_t end = at + formatted;  // the strings end at a double zero
    while (end + 1 < table.size() && !(table[end] == 0 && table[end + 1] == 0)) ++end;
    if (at + formatted > table.size() || end + 1 >= table.size()) {
      problems.push_back("structure " + N(decoded + 1) + " (type " + N(type) + ", handle " +
                         Handle(handle) + ") is cut short: dmidecode shows it as <TRUNCATED>");
      ++decoded;
      break;
    }
    ++decoded;
    at = end + 2;
    if (type == 127) break;
  }
  if (kind->count != 0) {
    const std::uint64_t announced = Le(bytes, kind->count, 2);
    if (decoded < announced)
      problems.push_back("Wrong DMI structures count: " + N(announced) + " announced, only " +
                         N(decoded) + " decoded.");
  }
  return problems;
}

}  // namespace dravik::platform::host
