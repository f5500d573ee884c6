#include "capture/machine_files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bytes/dmi_walk.h"
#include "bytes/le.h"
#include "bytes/smbios_entry.h"
#include "unicode/utf8.h"

namespace dravik::capture {

namespace {

Bytes Utf16LeWithBom(std::u16string_view text) {
  Bytes out = {0xFF, 0xFE};
  const Bytes units = unicode::Utf16LeBytes(text);
  out.insert(out.end(), units.begin(), units.end());
  return out;
}

std::u16string Ascii(std::string_view text) { return std::u16string(text.begin(), text.end()); }

std::u16string Hex(std::uint64_t value, int digits) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%0*llx", digits, static_cast<unsigned long long>(value));
  return Ascii(buffer);
}

std::u16string Quoted(std::u16string_view text) {
  std::u16string out = u"\"";
  for (const char16_t c : text) {
    if (c == u'\\' || c == u'"') out += u'\\';
    out += c;
  }
  return out + u"\"";
}

// A REG_SZ that regedit writes as text: whole UTF-16 units, one terminating NUL and no other,
// and no line break (a text value cannot span lines).
bool IsPlainText(std::span<const std::uint8_t> data, std::u16string& text) {
  if (data.size() < 2 || data.size() % 2 != 0) return false;
  text.clear();
  for (std::size_t i = 0; i + 1 < data.size(); i += 2)
    text.push_back(static_cast<char16_t>(bytes::LoadU16(data, i).value_or(0)));
  if (text.back() != u'\0') return false;
  text.pop_back();
  return std::none_of(text.begin(), text.end(),
                      [](char16_t c) { return c == u'\0' || c == u'\r' || c == u'\n'; });
}

}  // namespace

void RegWriter::key(std::u16string_view path) {
  out_ += u"\r\n[";
  out_ += path;
  out_ += u"]\r\n";
}

void RegWriter::value(std::u16string_view name, std::uint32_t type,
                      std::span<const std::uint8_t> data) {
  std::u16string text;
  if (type == platform::win::kRegSz && IsPlainText(data, text)) return this->text(name, text);
  if (type == platform::win::kRegDword && data.size() == 4)
    return dword(name, static_cast<std::uint32_t>(data[0] | data[1] << 8 | data[2] << 16) |
                           static_cast<std::uint32_t>(data[3]) << 24);
  std::u16string line = Quoted(name) + u"=";
  line += type == platform::win::kRegBinary ? u"hex:" : u"hex(" + Hex(type, 1) + u"):";
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (i > 0) line += u',';
    // regedit's own continuation, so that a long value stays readable.
    if (i > 0 && i % 24 == 0) line += u"\\\r\n  ";
    line += Hex(data[i], 2);
  }
  out_ += line + u"\r\n";
}

void RegWriter::text(std::u16string_view name, std::u16string_view value) {
  out_ += Quoted(name) + u"=" + Quoted(value) + u"\r\n";
}

void RegWriter::dword(std::u16string_view name, std::uint32_t value) {
  out_ += Quoted(name) + u"=dword:" + Hex(value, 8) + u"\r\n";
}

Bytes RegWriter::bytes() const { return Utf16LeWithBom(out_); }

void WmiIniWriter::instance(std::u16string_view className) {
  out_ += u"[";
  out_ += className;
  out_ += u"]\r\n";
}

void WmiIniWriter::property(std::u16string_view name, std::u16string_view value) {
  out_ += std::u16string(name) + u"=\"" + std::u16string(value) + u"\"\r\n";
}

Bytes WmiIniWriter::bytes() const { return Utf16LeWithBom(out_); }

Bytes SmbiosDumpFile(std::uint8_t major, std::uint8_t minor, std::span<const std::uint8_t> table) {
  namespace entry = smbios_entry;
  constexpr std::size_t kTableAddress = 32;
  Bytes dump(kTableAddress, 0);
  if (major >= 3 || table.size() > 0xFFFF) {
    std::copy(entry::sm3::kAnchor.begin(), entry::sm3::kAnchor.end(), dump.begin());
    dump[entry::sm3::kLength] = entry::sm3::kBytes;
    dump[entry::sm3::kMajor] = major;
    dump[entry::sm3::kMinor] = minor;
    dump[entry::sm3::kRevision] = 1;
    bytes::StoreU32(dump, entry::sm3::kMaximumSize,
                    static_cast<std::uint32_t>(std::min<std::size_t>(table.size(), 0xFFFFFFFFu)));
    bytes::StoreU64(dump, entry::sm3::kAddress, kTableAddress);
    entry::StoreChecksum(dump, 0, entry::sm3::kBytes, entry::sm3::kChecksum);
  } else {
    // WMI gives the table without its entry point: the count is every structure dmidecode
    // takes from the whole table (End-of-Table does not end a 2.x table for it), so that it
    // decodes the dump as it decodes the firmware's.
    const bytes::DmiWalk walk = bytes::WalkDmiTable(table, 0, false);
    const auto count = static_cast<std::uint16_t>(std::min<std::size_t>(walk.decoded, 0xFFFF));
    const auto largest = static_cast<std::uint16_t>(std::min<std::size_t>(walk.largest, 0xFFFF));
    std::copy(entry::sm::kAnchor.begin(), entry::sm::kAnchor.end(), dump.begin());
    dump[entry::sm::kEntryLength] = entry::sm::kBytes;
    dump[entry::sm::kMajor] = major;
    dump[entry::sm::kMinor] = minor;
    bytes::StoreU16(dump, entry::sm::kLargest, largest);
    std::copy(entry::dmi::kAnchor.begin(), entry::dmi::kAnchor.end(), dump.begin() + entry::sm::kDmi);
    bytes::StoreU16(dump, entry::sm::kLength, static_cast<std::uint16_t>(table.size()));
    bytes::StoreU32(dump, entry::sm::kAddress, kTableAddress);
    bytes::StoreU16(dump, entry::sm::kCount, count);
    dump[entry::sm::kRevision] = static_cast<std::uint8_t>((major << 4) | (minor & 0x0F));
    entry::StoreChecksum(dump, entry::sm::kDmi, entry::dmi::kBytes, entry::sm::kDmi + entry::dmi::kChecksum);
    entry::StoreChecksum(dump, 0, entry::sm::kBytes, entry::sm::kChecksum);
  }
  dump.reserve(kTableAddress + table.size());
  for (const std::uint8_t b : table) dump.push_back(b);
  return dump;
}

}  // namespace dravik::capture
