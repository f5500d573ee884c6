// The machine's registry.reg: keys and values in the format regedit exports ("REGEDIT4", ANSI
// or UTF-8, and "Windows Registry Editor Version 5.00", UTF-16LE with a byte-order mark), read
// as regedit imports it. Key and value names are compared without regard to case.
//
// A regedit export of a whole hive runs to tens of megabytes while the library reads a handful
// of keys, so reading the file only indexes its sections; a key's values are read when the key
// is first asked for. problems() reads every line.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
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

// A line the reader does not take, and why; lines count from 1.
struct RegFileProblem {
  std::size_t line = 0;
  std::string what;
};

class RegFile {
 public:
  // An empty registry (no file, or one without either header).
  RegFile();
  ~RegFile();
  RegFile(RegFile&&) noexcept;
  RegFile& operator=(RegFile&&) noexcept;

  [[nodiscard]] static RegFile Parse(std::span<const std::uint8_t> bytes);

  // Whether the bytes started with one of the two headers; without one the registry is empty.
  [[nodiscard]] bool recognised() const;

  // The key at `path` below the hive ("" is the hive itself); null when it does not exist.
  // A key exists when a section names it or a key below it. The pointer lives as long as the file.
  const RegFileKey* find(Hive hive, std::u16string_view path) const;

  // Every line that is dropped, in file order: a missing or wrong header, a key name that does
  // not close, a hive that is not simulated, a value outside a key, a value that does not parse.
  [[nodiscard]] std::vector<RegFileProblem> problems() const;

 private:
  struct Index;
  std::unique_ptr<Index> index_;
};

// The library is a 32-bit program: on 64-bit Windows, HKLM\Software\... opens for it as
// HKLM\Software\WOW6432Node\... A registry file that holds that key (a regedit export of
// 64-bit Windows) is read that way; one without it is one view, read as it stands (a capture,
// an export of 32-bit Windows).
[[nodiscard]] bool HoldsWow64View(const RegFile& file);
// The key a 32-bit process opens for `path` below `hive` in this file.
[[nodiscard]] std::u16string Wow64Path(const RegFile& file, Hive hive, std::u16string_view path);

}  // namespace dravik::platform::host
