// The files of a machine folder, written as the host build reads them and as the tools that
// made the originals write them: regedit's export format, the wmi.ini of the simulated WMI, the
// SMBIOS dump layout of `dmidecode --dump-bin`, and a small JSON writer for the manifest.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ports.h"

namespace dravik::capture {

using Bytes = std::vector<std::uint8_t>;

// "Windows Registry Editor Version 5.00", UTF-16LE with its byte-order mark, CRLF line ends.
class RegWriter {
 public:
  void key(std::u16string_view path);  // "HKEY_LOCAL_MACHINE\\Software\\..."
  // The value as the registry holds it: a well-formed string as text, a 4-byte REG_DWORD as
  // dword:, anything else as hex(type): bytes, so that every byte reads back as it was.
  void value(std::u16string_view name, std::uint32_t type, std::span<const std::uint8_t> data);
  void text(std::u16string_view name, std::u16string_view text);
  void dword(std::u16string_view name, std::uint32_t value);
  Bytes bytes() const;

 private:
  std::u16string out_ = u"Windows Registry Editor Version 5.00\r\n";
};

// One section per instance, "Property=value" with the value in double quotes so that blanks
// around it survive; UTF-16LE with its byte-order mark.
class WmiIniWriter {
 public:
  void instance(std::u16string_view className);
  void property(std::u16string_view name, std::u16string_view value);
  void append(const WmiIniWriter& other) { out_ += other.out_; }
  Bytes bytes() const;

 private:
  std::u16string out_;
};

// The structure table behind an entry point at offset 0 whose table address is 32: `_SM3_` from
// version 3 on and for a table too long for the 2.x entry point, `_SM_` with its `_DMI_` part
// below; checksums right.
Bytes SmbiosDumpFile(std::uint8_t major, std::uint8_t minor, std::span<const std::uint8_t> table);

}  // namespace dravik::capture
