// wmi.ini of the simulated machine: the instances of the ROOT\cimv2 classes. One section per
// instance, named by its class ("[Win32_ComputerSystem]"); a second instance of a class is a
// second section of the same name, in file order. One "Property=value" line per property.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dravik::platform::host {

struct WmiIniInstance {
  std::u16string className;  // as written
  struct Property {
    std::u16string name;
    std::u16string value;
  };
  std::vector<Property> properties;  // in file order; WMI answers from the first of a name
};

// UTF-16LE with its byte-order mark, else UTF-8 (a mark is allowed). Blanks around names and
// values are dropped; a value wholly inside double quotes loses them, so that "  x  " keeps its
// blanks. Blank lines, lines starting with ';' or '#', lines before the first section and
// lines without '=' are ignored.
[[nodiscard]] std::vector<WmiIniInstance> ParseWmiIni(std::span<const std::uint8_t> bytes);

// The lines ParseWmiIni passes over that look meant (a section that does not close, a line
// without '=', a property before the first section) and text that is not UTF-8; lines count
// from 1.
struct WmiIniProblem {
  std::size_t line = 0;
  std::string what;
};
[[nodiscard]] std::vector<WmiIniProblem> WmiIniProblems(std::span<const std::uint8_t> bytes);

}  // namespace dravik::platform::host
