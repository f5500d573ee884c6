// The machine's registry.reg: keys and values in the format regedit exports ("REGEDIT4", ANSI
// or UTF-8, and "Windows Registry Editor Version 5.00", UTF-16LE with a byte-order mark), read
// as regedit imports it. Key and value names are compared without regard to case.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ports.h"

namespace dravik::platform::host {

struct RegFileValue {
  std::u16string name;  // as written; "" is the default value (@)
  std::uint32_t type = win::kRegNone;
  std::vector<std::uint8_t> data;  // as RegQueryValueExW returns it (strings in UTF-16LE)
};

struct RegFileKey {
  std::map<std::u16string, RegFileValue> values;  // by folded name
};

class RegFile {
 public:
  // Nothing when the bytes do not start with one of the two headers.
  static std::optional<RegFile> Parse(std::span<const std::uint8_t> bytes);

  // The key at `path` below the hive ("" is the hive itself); null when it does not exist.
  // A key exists when a section names it or a key below it.
  const RegFileKey* find(Hive hive, std::u16string_view path) const;

 private:
  friend class RegFileParser;
  static std::u16string KeyId(Hive hive, std::u16string_view path);
  RegFileKey& create(Hive hive, std::u16string_view path);
  void erase(Hive hive, std::u16string_view path);

  std::map<std::u16string, RegFileKey> keys_;
};

}  // namespace dravik::platform::host
