// dravik inspect: what the library sees on this machine, read only. The report is built once as
// a tree and printed either as text for people or as one JSON object for tools.
#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "commands.h"
#include "disk/boot_loader.h"
#include "disk/disk.h"
#include "bytes/mbr.h"
#include "dmi/cpc_options.h"
#include "dmi/vendor_library.h"
#include "base/library.h"
#include "ntfs/ntfs.h"
#include "platform/native.h"
#include "smbios/identity.h"
#include "smbios/oem_record.h"
#include "smbios/smbios_table.h"
#include "sysinfo/model.h"
#include "sysinfo/oem_config.h"
#include "utf.h"

namespace dravik::cli {
namespace {

constexpr char kSettingsFile[] = "znkxd.ini";
constexpr char16_t kTraceKey[] = u"Software\\Vennor\\Lumaset";

// A report value: nothing (unknown or absent), a flag, a number, a text or a nested list.
struct Node;
using Fields = std::vector<std::pair<std::string, Node>>;
using Items = std::vector<Node>;
struct Node {
  std::variant<std::monostate, bool, std::int64_t, std::string, Fields, Items> value;
  Node() = default;
  Node(bool b) : value(b) {}  // NOLINT(google-explicit-constructor)
  Node(int n) : value(static_cast<std::int64_t>(n)) {}  // NOLINT
  Node(std::int64_t n) : value(n) {}  // NOLINT
  Node(std::uint64_t n) : value(static_cast<std::int64_t>(n)) {}  // NOLINT
  Node(std::string s) : value(std::move(s)) {}  // NOLINT
  Node(const char* s) : value(std::string(s)) {}  // NOLINT
  Node(Fields f) : value(std::move(f)) {}  // NOLINT
  Node(Items i) : value(std::move(i)) {}  // NOLINT
};

template <class T>
Node Maybe(const std::optional<T>& v) {
  return v ? Node(static_cast<std::int64_t>(*v)) : Node();
}

std::string Hex(std::uint64_t v, int digits) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%0*llx", digits, static_cast<unsigned long long>(v));
  return text;
}

// Firmware and registry texts may hold anything: bytes outside printable ASCII become \xHH.
std::string Printable(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F) {
      out += c;
    } else {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02X", u);
      out += esc;
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Disk 0.

std::string LoaderInSectorZero(std::span<const std::uint8_t> sector) {
  for (std::uint32_t n = 1; n <= 4; ++n) {
    const auto image = disk::BootLoaderImage(n);
    if (image && std::equal(image->begin(), image->end(), sector.begin()))
      return "Dravik loader for table entry " + std::to_string(n);
  }
  bool zero = true;
  for (std::size_t i = 0; i < mbr::kBootCodeBytes; ++i) zero = zero && sector[i] == 0;
  return zero ? "none (boot code is all zero)" : "other boot code";
}

// The partition's first sector, read through the same raw device the library reads.
std::optional<std::array<std::uint8_t, mbr::kSectorBytes>> FirstSector(Library& lib,
                                                                        std::uint64_t lba) {
  auto device = lib.os().devices.openA("\\\\.\\PhysicalDrive0", platform::win::kGenericRead,
                                       platform::win::kFileShareRead | platform::win::kFileShareWrite,
                                       0);
  if (!device || !lib.os().devices.lookUpPositioning()) return std::nullopt;
  std::array<std::uint8_t, mbr::kSectorBytes> sector{};
  if (!device->seek(lba * mbr::kSectorBytes)) return std::nullopt;
  const auto r = device->read(sector);
  if (!r.ok || r.count != sector.size()) return std::nullopt;
  return sector;
}

std::optional<std::uint32_t> WindowsNumber(Library& lib, std::uint64_t firstSector) {
  auto device = lib.os().devices.openA("\\\\.\\PhysicalDrive0", platform::win::kGenericRead,
                                       platform::win::kFileShareRead | platform::win::kFileShareWrite,
                                       0);
  if (!device) return std::nullopt;
  const auto layout = device->driveLayout(4096);
  if (!layout) return std::nullopt;
  for (const auto& e : layout->entries)
    if (e.partitionNumber != 0 && e.startingOffset == firstSector * mbr::kSectorBytes)
      return e.partitionNumber;
  return std::nullopt;
}

Node DiskReport(Library& lib) {
  std::array<std::uint8_t, mbr::kSectorBytes> mbr{};
  if (disk::ReadMBR(lib, 0, mbr) != 0) return Fields{{"readable", false}};
  Fields report{{"readable", true}, {"size_mib", disk::GetDiskSize(lib, 0)}};
  if (!mbr::HasBootSignature(mbr)) {
    report.emplace_back("boot_signature", false);
    return report;
  }
  report.emplace_back("boot_signature", true);
  report.emplace_back("signature", Hex(bytes::LoadU32(mbr, mbr::kDiskSignature).value_or(0), 8));
  report.emplace_back("loader", LoaderInSectorZero(mbr));
  report.emplace_back("active_partition", disk::GetActivePartition(lib, 0));
  report.emplace_back("xpe_partition", disk::GetXPE_Partition(lib, 0));
  Items entries;
  for (std::size_t i = 0; i < mbr::kEntryCount; ++i) {
    const auto e = mbr::LoadEntry(mbr, i);
    if (!e) continue;
    Fields entry{{"entry", static_cast<int>(i + 1)},
                 {"type", Hex(e->type, 2)},
                 {"active", (e->bootIndicator & mbr::kActive) != 0},
                 {"first_sector", static_cast<std::uint64_t>(e->firstSector)},
                 {"sectors", static_cast<std::uint64_t>(e->sectorCount)}};
    if (e->type != 0 && e->firstSector != 0) {
      entry.emplace_back("windows_partition", Maybe(WindowsNumber(lib, e->firstSector)));
      const auto boot = FirstSector(lib, e->firstSector);
      const bool ntfs = boot && std::string_view(reinterpret_cast<const char*>(boot->data()) + 3, 8) ==
                                    "NTFS    ";
      entry.emplace_back("ntfs", ntfs);
      if (ntfs) {
        const auto file = ntfs::ReadNtfsFile(lib, 0, static_cast<int>(i), kSettingsFile);
        entry.emplace_back("settings_file",
                           file ? Node(static_cast<std::uint64_t>(file->size())) : Node(false));
      }
    }
    entries.emplace_back(std::move(entry));
  }
  report.emplace_back("table", std::move(entries));
  return report;
}

// ---------------------------------------------------------------------------------------------
// SMBIOS and the machine's identity.

std::string Narrow(const std::u16string& s) { return Utf16ToUtf8(s); }

template <class Query>
Node TextAnswer(Library& lib, Query query) {
  std::u16string text;
  const int result = query(lib, text);
  Fields f{{"result", result}};
  if (result == 1) f.emplace_back("text", Printable(Narrow(text)));
  return f;
}

Node SmbiosReport(Library& lib) {
  const auto table = smbios::QuerySMBiosTables(lib);
  if (!table) return Fields{{"available", false}};
  Fields report{{"available", true},
                {"version", std::to_string(table->version.major) + "." +
                                std::to_string(table->version.minor)},
                {"table_bytes", static_cast<std::uint64_t>(table->bytes.size())}};
  if (const auto system = smbios::ReadSystemInfo(*table)) {
    const auto text = [](const std::optional<std::string_view>& s) {
      return s ? Node(Printable(*s)) : Node();
    };
    report.emplace_back("product_name", text(system->productName));
    report.emplace_back("serial_number", text(system->serialNumber));
  }
  if (const auto oem = smbios::ReadOemStrings(table->bytes)) {
    Items strings;
    for (const auto s : oem->strings) strings.emplace_back(Printable(s));
    report.emplace_back("oem_strings", std::move(strings));
  }
  report.emplace_back("GetUUID", TextAnswer(lib, smbios::GetUUID));
  report.emplace_back("GetCountryCode", TextAnswer(lib, smbios::GetCountryCode));
  report.emplace_back("GetDate", TextAnswer(lib, smbios::GetDate));
  report.emplace_back("GetRawData", TextAnswer(lib, smbios::GetRawData));
  report.emplace_back("GetInstallLabelPrint", smbios::GetInstallLabelPrint(lib));
  const auto record = smbios::CheckVersion(lib);
  report.emplace_back("oem_record_version", record ? Node(record->version) : Node());
  report.emplace_back("GetNPCVersion", smbios::GetNPCVersion(lib));
  report.emplace_back("GetODDConfig", smbios::GetODDConfig(lib));
  report.emplace_back("GetCPCVersionFromBios", smbios::GetCPCVersionFromBios(lib));
  return report;
}

// The option answers: the firmware's option keywords and the vendor DMI library, if any.
Node OptionsReport(Library& lib) {
  const auto vendor = dmi::FindVendorLibrary(lib);
  return Fields{{"vendor_library", vendor ? Node(Printable(Narrow(*vendor))) : Node()},
                {"GetCPCVersion", dmi::GetCPCVersion(lib)},
                {"GetCPCTVOut", dmi::GetCPCTVOut(lib)},
                {"GetBurnerType", dmi::GetBurnerType(lib)}};
}

// ---------------------------------------------------------------------------------------------
// Registry overrides and the OEM configuration file.

Node RegistryValueNode(platform::RegistryKey& key, const std::u16string& name) {
  const auto v = key.query(name, 1024);
  if (v.status != platform::QueryStatus::Ok) return Node();
  if (const auto dword = v.dword(); v.type == platform::win::kRegDword && dword)
    return static_cast<std::int64_t>(*dword);
  if (v.type == platform::win::kRegSz) return Printable(Narrow(v.text()));
  return "(type " + std::to_string(v.type) + ")";
}

Node KeyReport(Library& lib, const char16_t* path, std::initializer_list<const char16_t*> names) {
  auto key = lib.os().registry.open(platform::Hive::LocalMachine, path, platform::win::kKeyRead);
  if (!key) return Fields{{"present", false}};
  Fields f{{"present", true}};
  for (const char16_t* n : names) f.emplace_back(Narrow(n), RegistryValueNode(*key, n));
  return f;
}

Node ModelReport(Library& lib) {
  std::optional<std::string> platformText;
  const int platformResult = sysinfo::GetKXPlatform(lib, platformText);
  return Fields{{"override_key", KeyReport(lib, smbios::kKXFlagKey, {u"KXModel", u"KXPlatform"})},
                {"GetKXModel", sysinfo::GetKXModel(lib)},
                {"GetKXPlatform", Fields{{"result", platformResult},
                                         {"text", platformText ? Node(Printable(*platformText))
                                                               : Node()}}}};
}

Node OemFileReport(Library& lib) {
  std::u16string brand;
  const int brandResult = sysinfo::GetBrandName(lib, brand);
  return Fields{{"path", Narrow(sysinfo::kOemConfigPath)},
                {"present", brandResult != -1},
                {"GetBrandName", brandResult == 0 ? Node(Printable(Narrow(brand))) : Node()},
                {"IsBrymPlatform", sysinfo::IsBrymPlatform(lib)},
                {"IsCreateDesktopIcon", sysinfo::IsCreateDesktopIcon(lib)},
                {"GetCNBInstallType", sysinfo::GetCNBInstallType(lib)}};
}

// ---------------------------------------------------------------------------------------------
// Output.

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", u);
      out += esc;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

void Json(const Node& n, std::string& out) {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) out += "null";
        else if constexpr (std::is_same_v<T, bool>) out += v ? "true" : "false";
        else if constexpr (std::is_same_v<T, std::int64_t>) out += std::to_string(v);
        else if constexpr (std::is_same_v<T, std::string>) out += JsonString(v);
        else if constexpr (std::is_same_v<T, Fields>) {
          out += "{";
          for (std::size_t i = 0; i < v.size(); ++i) {
            if (i) out += ",";
            out += JsonString(v[i].first) + ":";
            Json(v[i].second, out);
          }
          out += "}";
        } else {
          out += "[";
          for (std::size_t i = 0; i < v.size(); ++i) {
            if (i) out += ",";
            Json(v[i], out);
          }
          out += "]";
        }
      },
      n.value);
}

std::string Scalar(const Node& n) {
  if (std::holds_alternative<std::monostate>(n.value)) return "-";
  if (const auto* b = std::get_if<bool>(&n.value)) return *b ? "yes" : "no";
  if (const auto* i = std::get_if<std::int64_t>(&n.value)) return std::to_string(*i);
  if (const auto* s = std::get_if<std::string>(&n.value)) return "\"" + *s + "\"";
  return {};
}

void Text(const std::string& name, const Node& n, int depth) {
  const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
  if (const auto* f = std::get_if<Fields>(&n.value)) {
    std::printf("%s%s\n", indent.c_str(), name.c_str());
    for (const auto& [k, v] : *f) Text(k, v, depth + 1);
  } else if (const auto* items = std::get_if<Items>(&n.value)) {
    std::printf("%s%s\n", indent.c_str(), name.c_str());
    for (std::size_t i = 0; i < items->size(); ++i) {
      char label[24];
      std::snprintf(label, sizeof label, "[%zu]", i + 1);
      Text(label, (*items)[i], depth + 1);
    }
  } else {
    std::printf("%s%s:%*s %s\n", indent.c_str(), name.c_str(),
                static_cast<int>(name.size() < 23 ? 23 - name.size() : 0), "", Scalar(n).c_str());
  }
}

}  // namespace

int RunInspect(const std::vector<std::string>& args) {
  bool json = false;
  for (const auto& a : args) {
    if (a == "--json") json = true;
    else {
      std::fprintf(stderr, "dravik: inspect takes only --json, not %s\n", a.c_str());
      return 2;
    }
  }
  Library lib(platform::NativePlatform());
  lib.setModule(platform::NativeInitialModule());
  const Fields report{{"disk0", DiskReport(lib)},
                      {"smbios", SmbiosReport(lib)},
                      {"options", OptionsReport(lib)},
                      {"model", ModelReport(lib)},
                      {"oem_file", OemFileReport(lib)},
                      {"trace_switch", KeyReport(lib, kTraceKey, {u"DumpMsg"})}};
  if (json) {
    std::string out;
    Json(Node(report), out);
    std::printf("%s\n", out.c_str());
  } else {
    for (const auto& [k, v] : report) Text(k, v, 0);
  }
  return 0;
}

}  // namespace dravik::cli
