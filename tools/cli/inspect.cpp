// dravik inspect: what the library sees on this machine, read only. The report is built once as
// a tree and printed either as text for people or as one JSON object for tools.
#include <algorithm>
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
#include "base/result.h"
#include "ntfs/ntfs.h"
#include "platform/device_names.h"
#include "platform/native.h"
#include "smbios/identity.h"
#include "smbios/oem_record.h"
#include "smbios/smbios_table.h"
#include "sysinfo/country.h"
#include "sysinfo/model.h"
#include "sysinfo/oem_config.h"
#include "report.h"
#include "terminal_bar.h"
#include "utf.h"


namespace dravik::cli {
namespace {

constexpr char kSettingsFile[] = "znkxd.ini";
constexpr std::size_t kUuidOffset = 0x08;  // in the System Information structure

// The machine folder and its files with the problems their parsers pass over: null on Windows,
// which has no simulated machine (Unix/inspect.inc, Windows/inspect.inc).
Node MachineReport();
// The file loaded for the vendor library found at `windowsPath` (the host build may stand in for it).
Node VendorLibraryFile(const std::u16string& windowsPath);
constexpr char16_t kTraceKey[] = u"Software\\Vennor\\Lumaset";

template <class T>
Node Maybe(const std::optional<T>& v) {
  return v ? Node(static_cast<std::int64_t>(*v)) : Node();
}

std::string Hex(std::uint64_t v, int digits) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%0*llx", digits, static_cast<unsigned long long>(v));
  return text;
}

// Firmware and registry texts may hold anything: taken as UTF-8 where they are, else byte by byte.
std::string Printable(std::string_view bytes) { return BytesAsText(bytes); }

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

// Disk 0 for reading, through the same raw device the library reads.
std::unique_ptr<platform::Device> OpenDisk0(Library& lib) {
  return lib.os().devices.openA(platform::win::PhysicalDrivePathA(0), platform::win::kGenericRead,
                                platform::win::kFileShareRead | platform::win::kFileShareWrite, 0);
}

// The partition's first sector, read through the same raw device the library reads.
std::optional<std::array<std::uint8_t, mbr::kSectorBytes>> FirstSector(Library& lib,
                                                                        std::uint64_t lba) {
  std::array<std::uint8_t, mbr::kSectorBytes> sector{};
  if (disk::ReadSector(lib, 0, lba, sector) != 0) return std::nullopt;
  return sector;
}

std::optional<std::uint32_t> WindowsNumber(Library& lib, std::uint64_t firstSector) {
  auto device = OpenDisk0(lib);
  if (!device) return std::nullopt;
  const auto layout = device->driveLayout(4096);
  if (!layout) return std::nullopt;
  for (const auto& e : layout->entries)
    if (e.partitionNumber != 0 && e.startingOffset == firstSector * mbr::kSectorBytes)
      return e.partitionNumber;
  return std::nullopt;
}

// Disk 0's size as the library's disk size query asks for it, in bytes.
std::optional<std::uint64_t> DiskBytes(Library& lib) {
  auto device = OpenDisk0(lib);
  if (!device) return std::nullopt;
  return device->diskSize();
}

bool IsNtfsBootSector(const std::optional<std::array<std::uint8_t, mbr::kSectorBytes>>& boot) {
  return boot && std::string_view(reinterpret_cast<const char*>(boot->data()) + 3, 8) == "NTFS    ";
}

// The drive layout as the library asks for it (IOCTL_DISK_GET_DRIVE_LAYOUT into 512 bytes): the
// MBR's four slots, then four per extended boot record, with Windows' partition numbers. What the
// partitions hold is in the table: the raw reader reads the four MBR entries only.
Node LayoutReport(Library& lib, bool gpt) {
  auto device = OpenDisk0(lib);
  if (!device) return Fields{{"available", false}, {"reason", "disk 0 does not open"}, {"entries", Items{}}};
  auto layout = device->driveLayout(512);
  Fields report{{"available", layout.has_value()}, {"reason", Node()}};
  if (!layout) {
    layout = device->driveLayout(1 << 16);
    // Sector 0 was read and holds a table, so a failed request is the device's (Wine fails it
    // for a disk image), not a missing table.
    report[1].second = Node(layout ? "more than 15 entries: the library's 512-byte request fails, "
                                           "so the active and XPE queries answer 0"
                                  : gpt  ? "no MBR layout: a GPT disk"
                                         : "the layout request fails on this MBR disk: the active and "
                                           "XPE queries answer 0");
    if (!layout) {
      report.emplace_back("entries", Items{});
      return report;
    }
  }
  Items entries;
  for (std::size_t i = 0; i < layout->entries.size(); ++i) {
    const auto& e = layout->entries[i];
    const char* kind = e.partitionType == 0 ? "empty"
                       : mbr::IsExtendedType(e.partitionType) ? "extended"
                       : i < mbr::kEntryCount ? "primary" : "logical";
    Fields entry{{"group", static_cast<int>(i / 4)},
                 {"slot", static_cast<int>(i % 4)},
                 {"kind", kind},
                 // Empty slots and extended containers have no number: null, as in the table.
                 {"windows_partition", e.partitionNumber != 0
                                           ? Node(static_cast<std::int64_t>(e.partitionNumber))
                                           : Node()},
                 {"type", Hex(e.partitionType, 2)},
                 {"active", e.bootIndicator},
                 {"first_sector", e.startingOffset / mbr::kSectorBytes},
                 {"sectors", e.length / mbr::kSectorBytes},
                 {"bytes", e.length}};
    const bool holdsVolume = e.partitionType != 0 && !mbr::IsExtendedType(e.partitionType);
    entry.emplace_back("ntfs", holdsVolume ? Node(IsNtfsBootSector(FirstSector(
                                                 lib, e.startingOffset / mbr::kSectorBytes)))
                                           : Node());
    entries.emplace_back(std::move(entry));
  }
  report.emplace_back("entries", std::move(entries));
  return report;
}

// Entry `i` of sector 0's table, with what the exports find on it.
Node TableEntryReport(Library& lib, std::size_t i, const mbr::TableEntry& e) {
  Fields entry{{"entry", static_cast<int>(i + 1)},
               {"type", Hex(e.type, 2)},
               {"active", (e.bootIndicator & mbr::kActive) != 0},
               {"first_sector", static_cast<std::uint64_t>(e.firstSector)},
               {"sectors", static_cast<std::uint64_t>(e.sectorCount)},
               {"bytes", static_cast<std::uint64_t>(e.sectorCount) * mbr::kSectorBytes}};
  Node number, ntfsNode, holds, holdsBytes, search, reason;
  if (e.type != 0 && e.firstSector != 0) {
    number = Maybe(WindowsNumber(lib, e.firstSector));
    const bool ntfs = IsNtfsBootSector(FirstSector(lib, e.firstSector));
    ntfsNode = ntfs;
    // Every entry the exports search, NTFS or not: a volume the reader could not look into
    // (its sectors or clusters, a read that failed) fails CreatePartition and the exposure.
    // The library takes an empty settings file for none.
    const auto file = ntfs::ReadRootFile(lib, 0, static_cast<int>(i), kSettingsFile);
    holds = file && !file->empty();
    holdsBytes = file ? Node(static_cast<std::uint64_t>(file->size())) : Node();
    // Absent and "could not look" are different answers: the second says why.
    search = file ? "found" : file.error().absent() ? "absent" : "could not look";
    reason = file ? Node() : Node(file.error().message);
  }
  for (auto& [key, value] : Fields{{"windows_partition", number}, {"ntfs", ntfsNode},
                                   {"settings_file", holds}, {"settings_file_bytes", holdsBytes},
                                   {"settings_file_search", search}, {"settings_file_reason", reason}})
    entry.emplace_back(key, std::move(value));
  return entry;
}

// Every field is there in every report, null where the disk gives nothing.
Node DiskReport(Library& lib) {
  std::array<std::uint8_t, mbr::kSectorBytes> mbr{};
  const Status sectorZero = disk::ReadSectorZero(lib, 0, mbr);
  const bool readable = sectorZero.ok();
  const bool hasTable = readable && mbr::HasBootSignature(mbr);
  const auto bytes = DiskBytes(lib);
  const bool gpt = hasTable && mbr::HasGptEntry(mbr);
  // The library's own size query, for why GetDiskSize answers 0.
  const auto librarySize = disk::DiskBytes(lib, 0);
  Fields report{{"readable", readable},
                {"readable_reason", readable ? Node() : Node(sectorZero.error().message)},
                {"size_mib", disk::GetDiskSize(lib, 0)},
                {"size_reason", librarySize ? Node() : Node(librarySize.error().message)},
                {"size_bytes", bytes ? Node(*bytes) : Node()},
                {"size_sectors", bytes ? Node(*bytes / mbr::kSectorBytes) : Node()},
                {"boot_signature", readable ? Node(hasTable) : Node()},
                {"signature", hasTable ? Node(Hex(bytes::LoadU32(mbr, mbr::kDiskSignature).value_or(0), 8))
                                       : Node()},
                {"loader", readable ? Node(LoaderInSectorZero(mbr)) : Node()},
                {"active_partition", disk::GetActivePartition(lib, 0)},
                {"xpe_partition", disk::GetXPE_Partition(lib, 0)}};
  Items entries;
  for (std::size_t i = 0; i < mbr::kEntryCount && hasTable; ++i)
    if (const auto e = mbr::LoadEntry(mbr, i)) entries.emplace_back(TableEntryReport(lib, i, *e));
  report.emplace_back("table", std::move(entries));
  report.emplace_back("table_kind", hasTable ? Node(gpt ? "GPT" : "MBR") : Node());
  report.emplace_back("boot_exports",
                      gpt ? Node("refused: SetBootPartition and every export that numbers a partition by its MBR slot "
                                 "(CreatePartition, ShowKXDPartitionAndDelHiberFile, HideAndDismountKXDPartition, "
                                 "SetMBR's defaults) work on MBR disks only")
                          : Node());
  report.emplace_back("layout", readable ? LayoutReport(lib, gpt)
                                         : Node(Fields{{"available", false},
                                                       {"reason", "sector 0 cannot be read"},
                                                       {"entries", Items{}}}));
  return report;
}

// ---------------------------------------------------------------------------------------------
// SMBIOS and the machine's identity.

std::string Narrow(const std::u16string& s) { return Utf16ToUtf8(s); }

// The System Information UUID as dmidecode prints it: from SMBIOS 2.6 on the first three fields
// little-endian, before that as stored; null when the structure holds none.
Node DmidecodeUuid(const smbios::SmbiosTable& table) {
  const auto offset = smbios::FindSMBiosStructure(table.bytes, smbios::kTypeSystemInformation);
  const auto s = offset ? smbios::StructureAt(table.bytes, *offset) : std::nullopt;
  if (!s || s->formatted.size() < kUuidOffset + 16) return Node();
  const auto* b = s->formatted.data() + kUuidOffset;
  if (std::all_of(b, b + 16, [](std::uint8_t v) { return v == 0xFF; })) return "Not Present";
  if (std::all_of(b, b + 16, [](std::uint8_t v) { return v == 0; })) return "Not Settable";
  const bool little = smbios::VersionAtLeast(table.version, 2, 6);
  const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  std::string text;
  for (int i = 0; i < 16; ++i) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02x", b[little ? order[i] : i]);
    text += hex;
    if (i == 3 || i == 5 || i == 7 || i == 9) text += '-';
  }
  return text;
}

// Why GetUUID's text is all zeros, when it is; null when it is not.
Node UuidZeroReason(const smbios::SmbiosTable& table, const smbios::SystemInfoRecord& record) {
  if (std::any_of(record.uuid.begin(), record.uuid.end(), [](std::uint8_t v) { return v != 0; }))
    return Node();
  if (!smbios::VersionAtLeast(table.version, 2, 2))
    return "SMBIOS " + std::to_string(table.version.major) + "." + std::to_string(table.version.minor) +
           " is below 2.2: the library reads no UUID";
  const auto offset = smbios::FindSMBiosStructure(table.bytes, smbios::kTypeSystemInformation);
  const auto s = offset ? smbios::StructureAt(table.bytes, *offset) : std::nullopt;
  if (s && s->formatted.size() < kUuidOffset + 16)
    return "the System Information structure is " + std::to_string(s->formatted.size()) +
           " bytes long, too short to hold the UUID";
  return "the firmware's UUID is all zeros";
}

template <class Query>
Node TextAnswer(Library& lib, Query query) {
  std::u16string text;
  const int result = query(lib, text);
  return Fields{{"result", result}, {"text", result == 1 ? Node(Printable(Narrow(text))) : Node()}};
}

void SmbiosAnswers(Library& lib, Fields& report) {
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
}

Node SmbiosReport(Library& lib) {
  const auto fetched = smbios::FetchSmbiosTable(lib);
  const auto table = fetched ? std::optional<smbios::SmbiosTable>(*fetched) : std::nullopt;
  const auto system = table ? smbios::ReadSystemInfo(*table) : std::nullopt;
  const auto oem = table ? smbios::ReadOemStrings(table->bytes) : std::nullopt;
  const auto text = [](const std::optional<std::string_view>& s) {
    return s ? Node(Printable(*s)) : Node();
  };
  Node strings;
  if (oem) {
    Items list;
    for (const auto s : oem->strings) list.emplace_back(Printable(s));
    strings = std::move(list);
  }
  Fields report{
      {"available", table.has_value()},
      {"reason", fetched ? Node() : Node(fetched.error().message)},
      {"version", table ? Node(std::to_string(table->version.major) + "." +
                               std::to_string(table->version.minor))
                        : Node()},
      {"table_bytes", table ? Node(static_cast<std::uint64_t>(table->bytes.size())) : Node()},
      {"product_name", system ? text(system->productName) : Node()},
      {"serial_number", system ? text(system->serialNumber) : Node()},
      {"uuid_dmidecode", table ? DmidecodeUuid(*table) : Node()},
      {"uuid_zero_reason", system ? UuidZeroReason(*table, *system) : Node()},
      {"oem_strings", std::move(strings)}};
  // The exports answer without a table too: their failure values.
  SmbiosAnswers(lib, report);
  return report;
}

// The option answers: the firmware's option keywords and the vendor DMI library, if any.
Node OptionsReport(Library& lib) {
  const auto vendor = dmi::FindVendorLibrary(lib);
  return Fields{{"vendor_library", vendor ? Node(Printable(Narrow(*vendor))) : Node()},
                {"vendor_library_file", vendor ? VendorLibraryFile(*vendor) : Node()},
                {"GetCPCVersion", dmi::GetCPCVersion(lib)},
                {"GetCPCTVOut", dmi::GetCPCTVOut(lib)},
                {"GetBurnerType", dmi::GetBurnerType(lib)}};
}

// ---------------------------------------------------------------------------------------------
// The Windows version, the user's nation and the WMI texts, as the library asks for them.

Node WindowsReport(Library& lib) {
  const auto v = lib.os().system.version();
  // The code pages every narrow text of the library is converted with (GetACP, GetOEMCP).
  Fields codePages{{"ansi_code_page", static_cast<std::int64_t>(lib.os().system.ansiCodePage())},
                   {"oem_code_page", static_cast<std::int64_t>(lib.os().system.oemCodePage())}};
  Fields report;
  if (!v) {
    report = Fields{{"version", Node()}, {"build", Node()}, {"note", "the version cannot be read: "
                    "GetCPCVersion and GetCPCTVOut take it for one below 6.0"}};
  } else {
    const bool vista = v->major == 6 && v->minor == 0;
    const bool sixOrLater = v->major >= 6;
    report = Fields{{"version", std::to_string(v->major) + "." + std::to_string(v->minor)},
                    {"build", static_cast<std::int64_t>(v->build)},
                    {"note", vista ? "6.0: GetCPCVersion falls back to the vendor DMI library, GetCPCTVOut asks it"
                             : sixOrLater ? "not 6.0: GetCPCVersion reads the OEM strings only; GetCPCTVOut answers -1"
                                          : "below 6.0: GetCPCVersion and GetCPCTVOut answer -1"}};
  }
  for (auto& field : codePages) report.push_back(std::move(field));
  return report;
}

Node NationReport(Library& lib) {
  const auto id = lib.os().system.userGeoId(platform::win::kGeoClassNation);
  const bool set = id && *id != platform::win::kGeoIdNotAvailable;
  std::array<char, 20> code{};
  const bool known = set && lib.os().system.geoInfoA(*id, platform::win::kGeoIso3, code, 0) && code[0] != 0;
  return Fields{{"geo_id", set ? Node(static_cast<std::int64_t>(*id)) : Node()},
                {"code", known ? Node(std::string(code.data(), std::find(code.begin(), code.end(), '\0')))
                               : Node()},
                {"GetCountryAbbrName", sysinfo::GetCountryAbbrName(lib)}};
}

// Each instance's property of a ROOT\cimv2 class, in WMI's order; null where it is not set.
Node WmiTexts(Library& lib, const char16_t* cls, const char16_t* property) {
  auto& wmi = lib.os().wmi;
  const bool initialised = wmi.coInitialize() >= 0;
  Items texts;
  if (auto locator = wmi.createLocator()) {
    if (auto services = locator->connectServer(u"ROOT\\cimv2")) {
      services->setProxyBlanket();
      if (auto items = services->execQuery(std::u16string(u"SELECT * FROM ") + cls)) {
        while (auto object = items->next()) {
          platform::Variant v;
          if (object->get(property, v) && v.vt == platform::win::kVtBstr)
            texts.emplace_back(Narrow(v.text));
          else
            texts.emplace_back(Node());
        }
      }
    }
  }
  if (initialised) wmi.coUninitialize();
  Fields report(1);
  report[0] = {Narrow(property), std::move(texts)};
  return report;
}

Node WmiReport(Library& lib) {
  return Fields{{"Win32_ComputerSystem", WmiTexts(lib, u"Win32_ComputerSystem", u"Model")},
                {"Win32_BaseBoard", WmiTexts(lib, u"Win32_BaseBoard", u"Product")}};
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
  Fields f{{"present", key != nullptr}};
  for (const char16_t* n : names) f.emplace_back(Narrow(n), key ? RegistryValueNode(*key, n) : Node());
  return f;
}

// The key and value as they stand, and what the library made of them when it was loaded.
Node TraceSwitchReport(Library& lib) {
  Node report = KeyReport(lib, kTraceKey, {u"DumpMsg"});
  std::get<Fields>(report.value).emplace_back("tracing", lib.tracing());
  return report;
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

// The machine's files for people: one line each, then its problems below it.
// A machine file's field as text: a string or a number, else nothing.
std::string FileFieldText(const Fields& file, std::string_view name) {
  const Node* v = Field(file, name);
  if (v == nullptr) return {};
  if (const auto* s = std::get_if<std::string>(&v->value)) return *s;
  if (const auto* n = std::get_if<std::int64_t>(&v->value)) return std::to_string(*n);
  return {};
}

// One machine file: its status line, then each problem shown.
void PrintMachineFileText(const Fields& f) {
  const auto text = [&f](std::string_view name) { return FileFieldText(f, name); };
  std::string line = text("status");
  if (!text("reason").empty()) line += " (" + text("reason") + ")";
  if (line == "problems") line += " (" + text("problem_count") + ")";
  if (!text("format").empty()) line += ", " + text("format");
  // Only the 32-bit view is worth a word; a file read as it stands is the usual case.
  if (!text("view").empty() && text("view") != "as it stands") line += ", view " + text("view");
  const std::string name = text("file") + ":";
  std::printf("  %-24s %s\n", name.c_str(), line.c_str());
  const Node* problems = Field(f, "problems");
  if (problems == nullptr) return;
  for (const auto& p : std::get<Items>(problems->value)) {
    const auto& pf = std::get<Fields>(p.value);
    const auto* lineNumber = std::get_if<std::int64_t>(&pf[0].second.value);
    const auto& what = std::get<std::string>(pf[1].second.value);
    if (lineNumber) std::printf("    line %lld: %s\n", static_cast<long long>(*lineNumber), what.c_str());
    else std::printf("    %s\n", what.c_str());
  }
}

void PrintMachineText(const Node& machine) {
  const auto* fields = std::get_if<Fields>(&machine.value);
  if (fields == nullptr) return;
  std::printf("machine\n");
  for (const auto& [key, value] : *fields) {
    if (const auto* folder = std::get_if<std::string>(&value.value)) {
      std::printf("  folder:                  %s\n", folder->c_str());
      continue;
    }
    if (const auto* files = std::get_if<Items>(&value.value))
      for (const auto& file : *files) PrintMachineFileText(std::get<Fields>(file.value));
  }
}

}  // namespace

Fields InspectFacts() {
  Library lib(platform::NativePlatform());
  lib.setModule(platform::NativeInitialModule());
  Fields report;
  report.emplace_back("machine", MachineReport());
  for (auto& part : Fields{{"disk0", DiskReport(lib)},
                      {"smbios", SmbiosReport(lib)},
                      {"options", OptionsReport(lib)},
                      {"model", ModelReport(lib)},
                      {"oem_file", OemFileReport(lib)},
                      {"trace_switch", TraceSwitchReport(lib)},
                      {"windows", WindowsReport(lib)},
                      {"nation", NationReport(lib)},
                      {"wmi", WmiReport(lib)}})
    report.push_back(std::move(part));
  return report;
}

int RunInspect(const std::vector<std::string>& args, const GlobalOptions& options) {
  bool json = options.json;
  ColourWhen colour = ColourWhen::Auto;
  for (const auto& a : args) {
    std::string error;
    if (const auto when = ColourOption(a, error)) {
      colour = *when;
      continue;
    }
    if (!error.empty()) {
      std::fprintf(stderr, "dravik: inspect: %s\n", error.c_str());
      return 2;
    }
    if (a == "--help" || a == "-h") {
      std::printf("usage: dravik [--machine DIR] inspect [--json] [--color[=WHEN] | --no-color]\n"
                  "What the library sees on the machine, changing nothing: the machine's files and\n"
                  "their problems, disk 0, SMBIOS, the options, the model, the OEM file, the trace\n"
                  "switch, the Windows version and code pages, the nation and the WMI texts.\n"
                  "--json: one JSON object (its schema: docs/inspect.schema.json).\n"
                  "--color[=WHEN]: disk 0 drawn as a coloured bar above the text, the terminal's\n"
                  "width wide; WHEN is always (--color alone), never (--no-color) or auto, the\n"
                  "default: on a terminal only, without colours where NO_COLOR is set.\n");
      return 0;
    }
    if (a == "--json") json = true;
    else {
      std::fprintf(stderr, "dravik: inspect takes only --json, --color[=WHEN] and --no-color, not %s\n", a.c_str());
      return 2;
    }
  }
  const Fields report = InspectFacts();
  if (json) {
    std::printf("%s\n", Json(Node(report)).c_str());
    return 0;
  }
  PrintMachineText(report[0].second);
  PrintDiskBar(report[1].second, colour);
  PrintText(Fields(report.begin() + 1, report.end()));
  return 0;
}

}  // namespace dravik::cli

#ifdef _WIN32
#include "Windows/inspect.inc"
#else
#include "Unix/inspect.inc"
#endif
