#include "capture/capture.h"

#include <algorithm>
#include <array>
#include <set>

#include "bytes/mbr.h"
#include "disk/disk.h"
#include "dmi/vendor_library.h"
#include "ntfs/ntfs.h"
#include "platform/device_names.h"
#include "smbios/smbios_table.h"
#include "smbios/wmi_query.h"
#include "sysinfo/country.h"
#include "sysinfo/oem_config.h"
#include "unicode/json.h"
#include "unicode/utf8.h"

namespace dravik::capture {

namespace {

using platform::QueryStatus;
using unicode::JsonWriter;
namespace win = platform::win;

constexpr char kSettingsFile[] = "znkxd.ini";
constexpr char16_t kBootIni[] = u"c:\\boot.ini";
constexpr std::uint64_t kSector = mbr::kSectorBytes;
// Far more extended boot records than any layout holds; a longer chain is a loop.
constexpr std::size_t kMaxExtendedRecords = 1024;
// A registry value or file beyond these sizes is not something the library reads whole.
constexpr std::uint32_t kValueBytes = 4096;
constexpr std::uint32_t kLongValueBytes = 1024 * 1024;
constexpr std::uint64_t kFileBytes = 64ull * 1024 * 1024;

struct RegistryKeyToCapture {
  const char* step;
  platform::Hive hive;
  const char16_t* path;  // below the hive, as the library opens it
  std::vector<const char16_t*> values;
};

std::string Utf8(std::u16string_view text) { return unicode::WideToUtf8(text); }

std::u16string HiveName(platform::Hive hive) {
  return hive == platform::Hive::LocalMachine ? u"HKEY_LOCAL_MACHINE" : u"HKEY_CURRENT_USER";
}

// "c:\ZN\Bin\quarel.ini" -> "drive_c/ZN/Bin/quarel.ini".
std::string DriveCPath(std::u16string_view path) {
  std::string out = "drive_c";
  for (const char c : Utf8(path.substr(2))) out += c == '\\' ? '/' : c;
  return out;
}

// A text the simulated machine keeps on one line: up to the first NUL, and cut at a line break.
std::u16string OneLine(std::u16string_view text, bool& cut) {
  text = text.substr(0, text.find(u'\0'));
  const std::size_t brk = text.find_first_of(u"\r\n");
  cut = brk != std::u16string_view::npos;
  return std::u16string(text.substr(0, brk));
}

std::string OneLine(std::string_view text, bool& cut) {
  const std::size_t brk = text.find_first_of("\r\n");
  cut = brk != std::string_view::npos;
  return std::string(text.substr(0, brk));
}

// Where the first extended partition of the master boot record starts, if there is one.
std::optional<std::uint64_t> ExtendedStart(std::span<const std::uint8_t> mbr) {
  for (std::size_t i = 0; i < mbr::kEntryCount; ++i) {
    const auto e = mbr::LoadEntry(mbr, i);
    if (e && mbr::IsExtendedType(e->type) && e->firstSector != 0) return e->firstSector;
  }
  return std::nullopt;
}

// The extended boot record after `record`: its link counts from the extended partition's `start`.
std::optional<std::uint64_t> NextExtendedRecord(std::span<const std::uint8_t> record, std::uint64_t start) {
  for (std::size_t i = 0; i < mbr::kEntryCount; ++i) {
    const auto e = mbr::LoadEntry(record, i);
    if (e && mbr::IsExtendedType(e->type)) return start + e->firstSector;
  }
  return std::nullopt;
}

class Capturer {
 public:
  Capturer(Library& lib, MachineCapture& out) : lib_(lib), out_(out) {}

  void run(const CaptureInfo& info) {
    out_.info = info;
    keepPaths_ = info.keepPaths;
    registryKey({"trace_switch", platform::Hive::LocalMachine, u"Software\\Vennor\\Lumaset", {u"DumpMsg"}});
    registryKey({"kxflag", platform::Hive::LocalMachine, u"Software\\KXFlag", {u"KXModel", u"KXPlatform"}});
    windowsVersion();
    nation();
    codePages();
    out_.files.emplace_back("registry.reg", reg_.bytes());
    smbiosTable();
    wmiClass("wmi_computer_system", u"Win32_ComputerSystem", u"Model");
    wmiClass("wmi_baseboard", u"Win32_BaseBoard", u"Product");
    out_.files.emplace_back("wmi.ini", wmiIni_.bytes());
    machineFile("oem_file", sysinfo::kOemConfigPath);
    machineFile("boot_ini", kBootIni);
    disk0();
    vendorLibrary();
    out_.steps = json_.str();
    out_.files.emplace_back(kManifestFile, Manifest(out_, {}));
  }

 private:
  // Every step is one object of "steps": its name, where it read, what it found; a failed one
  // says why and is listed again under "failures".
  JsonWriter& begin(const std::string& step, std::string_view from) {
    return json_.open().text("step", step).text("from", from);
  }
  void succeed() { json_.flag("ok", true).close(); }
  void fail(const std::string& step, const std::string& reason) {
    json_.flag("ok", false).text("reason", reason).close();
    out_.failures.push_back(step + ": " + reason);
  }
  // A failure inside a step that otherwise goes on.
  void note(const std::string& step, const std::string& reason) {
    out_.failures.push_back(step + ": " + reason);
  }

  // ------------------------------------------------------------------------------- registry
  void registryKey(const RegistryKeyToCapture& k) {
    const std::u16string full = HiveName(k.hive) + u"\\" + k.path;
    begin(k.step, Utf8(full)).text("into", "registry.reg");
    auto key = lib_.os().registry.open(k.hive, k.path, win::kKeyRead);
    // The port cannot tell a missing key from one that does not open; the library cannot either.
    json_.flag("present", key != nullptr);
    if (!key) return succeed();
    reg_.key(full);
    std::string failed;
    json_.openList("values");
    for (const char16_t* name : k.values) {
      platform::RegistryValue v = key->query(name, kValueBytes);
      if (v.status == QueryStatus::MoreData) v = key->query(name, kLongValueBytes);
      if (v.status == QueryStatus::Ok) {
        reg_.value(name, v.type, v.data);
        json_.text({}, Utf8(name));
      } else if (v.status != QueryStatus::Missing) {
        failed += (failed.empty() ? "" : ", ") + Utf8(name);
      }
    }
    json_.closeList();
    if (!failed.empty()) return fail(k.step, "the value(s) " + failed + " could not be read");
    succeed();
  }

  void windowsVersion() {
    begin("windows_version", "GetVersionExW").text("into", "registry.reg");
    const auto v = lib_.os().system.version();
    if (!v) return fail("windows_version", "GetVersionExW failed; the replay has no version either");
    const std::string text = std::to_string(v->major) + "." + std::to_string(v->minor);
    json_.text("version", text).number("build", v->build);
    // As the library sees it (compatibility settings included), in both forms Windows keeps.
    reg_.key(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion");
    reg_.dword(u"CurrentMajorVersionNumber", v->major);
    reg_.dword(u"CurrentMinorVersionNumber", v->minor);
    reg_.text(u"CurrentVersion", unicode::Utf8ToWide(text));
    reg_.text(u"CurrentBuildNumber", unicode::Utf8ToWide(std::to_string(v->build)));
    succeed();
  }

  void nation() {
    begin("nation", "GetUserGeoID(GEOCLASS_NATION)").text("into", "registry.reg");
    const auto geo = lib_.os().system.userGeoId(win::kGeoClassNation);
    json_.text("GetCountryAbbrName", sysinfo::GetCountryAbbrName(lib_));
    // Written even when there is no nation (-1): the replay's GetUserGeoID, which always
    // exists, answers "World" where it finds no value.
    reg_.key(u"HKEY_CURRENT_USER\\Control Panel\\International\\Geo");
    reg_.text(u"Nation", unicode::Utf8ToWide(std::to_string(geo.value_or(win::kGeoIdNotAvailable))));
    if (!geo) return fail("nation", "GetUserGeoID is not in KERNEL32");
    json_.number("geo_id", *geo);
    succeed();
  }

  // The code pages every narrow text of the library is in (GetKXPlatform's board, the OEM
  // file without a byte-order mark, narrow paths), where Windows keeps them.
  void codePages() {
    begin("code_pages", "GetACP, GetOEMCP").text("into", "registry.reg");
    const std::uint32_t ansi = lib_.os().system.ansiCodePage(), oem = lib_.os().system.oemCodePage();
    json_.number("ACP", ansi).number("OEMCP", oem);
    reg_.key(u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage");
    reg_.text(u"ACP", unicode::Utf8ToWide(std::to_string(ansi)));
    reg_.text(u"OEMCP", unicode::Utf8ToWide(std::to_string(oem)));
    succeed();
  }

  // ------------------------------------------------------------------------------- WMI
  // The table and its version through the library's own retrieval: the last instance that
  // gives a byte array wins, with the version bytes read before it.
  void smbiosTable() {
    begin("smbios", "ROOT\\WMI MSSmBios_RawSMBiosTables").text("into", "smbios.bin");
    const auto table = smbios::FetchSmbiosTable(lib_);
    if (!table) return fail("smbios", table.error().message + "; no smbios.bin");
    const SmbiosVersion version = table->version;
    json_.text("version", std::to_string(version.major) + "." + std::to_string(version.minor))
        .number("table_bytes", static_cast<std::int64_t>(table->bytes.size()));
    out_.files.emplace_back("smbios.bin", SmbiosDumpFile(version.major, version.minor, table->bytes));
    if (table->unreadElements != 0)
      return fail("smbios", std::to_string(table->unreadElements) +
                                " table byte(s) could not be read from WMI; written as 0");
    succeed();
  }

  void wmiClass(const std::string& stepName, const char16_t* cls, const char16_t* property) {
    begin(stepName, "ROOT\\cimv2 " + Utf8(cls) + " " + Utf8(property)).text("into", "wmi.ini");
    WmiIniWriter section;
    int instances = 0;
    bool cut = false;
    const auto step = smbios::RunWmiQuery(
        lib_, u"ROOT\\cimv2", u"SELECT * FROM " + std::u16string(cls), [&](platform::WmiObject& o) {
          platform::Variant value;
          o.get(property, value);
          section.instance(cls);
          ++instances;
          // The library ends the enumeration at a value that is not a string; so does the replay,
          // at a section without the property.
          if (value.vt != win::kVtBstr) return false;
          bool lineCut = false;
          section.property(property, OneLine(value.text, lineCut));
          cut = cut || lineCut;
          return true;
        });
    if (step != smbios::WmiStep::None)
      return fail(stepName, "WMI step " + std::string(smbios::WmiStepName(step)) + " failed; no instance written");
    wmiIni_.append(section);
    json_.number("instances", instances);
    if (cut) return fail(stepName, "a value held a line break; written up to it");
    succeed();
  }

  // ------------------------------------------------------------------------------- files
  void machineFile(const std::string& stepName, const char16_t* path) {
    const std::string into = DriveCPath(path);
    begin(stepName, Utf8(path)).text("into", into);
    auto& files = lib_.os().files;
    auto file = files.openW(path, win::kGenericRead, win::kFileShareRead | win::kFileShareWrite,
                            win::kOpenExisting, 0, platform::FileSecurity::Default);
    // A file that is there but cannot be read is captured as such: an empty marker beside its
    // name, which the replay takes for a file that exists and does not open.
    const auto unreadable = [&](const std::string& why) {
      json_.flag("readable", false).text("marker", into + kUnreadableSuffix);
      out_.files.emplace_back(into + kUnreadableSuffix, Bytes{});
      fail(stepName, why + "; captured as unreadable (" + into + kUnreadableSuffix + ")");
    };
    if (!file) {
      const bool exists = files.existsW(path);
      json_.flag("present", exists);
      if (exists) return unreadable("the file exists but does not open for reading");
      return succeed();
    }
    json_.flag("present", true);
    const auto size = file->size();
    if (!size) return unreadable("the file's size could not be read");
    if (*size > kFileBytes) return fail(stepName, "the file is larger than 64 MiB; left out");
    Bytes bytes(static_cast<std::size_t>(*size));
    std::size_t done = 0;
    while (done < bytes.size()) {
      const auto r = file->read(std::span<std::uint8_t>(bytes).subspan(done));
      if (!r.ok) return unreadable("reading the file failed after " + std::to_string(done) + " bytes");
      if (r.count == 0) break;
      done += r.count;
    }
    bytes.resize(done);
    json_.number("bytes", static_cast<std::int64_t>(done));
    out_.files.emplace_back(into, std::move(bytes));
    if (done != *size) return fail(stepName, "the file ended before its size");
    succeed();
  }

  // ------------------------------------------------------------------------------- disk 0
  // The bytes the library reads on disk 0 go through a recording device: its sector 0, the
  // extended boot records the layout is made from, and each table entry's read of the settings
  // file by the raw NTFS reader.
  void disk0() {
    platform::Platform ports = lib_.os();
    RecordingDevices recording(ports.devices, win::PhysicalDrivePathW(0), out_.disk);
    platform::Platform recordingPorts{recording,      ports.files,  ports.processes,
                                      ports.registry, ports.debugger, ports.wmi,
                                      ports.system,   ports.profiles, ports.libraries};
    Library reader(recordingPorts);

    begin("disk0_mbr", win::PhysicalDrivePathA(0)).text("into", kDiskFile);
    auto probe = ports.devices.openA(win::PhysicalDrivePathA(0), win::kGenericRead,
                                     win::kFileShareRead | win::kFileShareWrite,
                                     win::kFileAttributeSystem);
    out_.diskOpened = probe != nullptr;
    if (!probe) return fail("disk0_mbr", win::PhysicalDrivePathA(0) + " does not open; no disk written");
    std::array<std::uint8_t, mbr::kSectorBytes> mbr{};
    const bool mbrRead = disk::ReadMBR(reader, 0, mbr) == 0;
    if (!mbrRead) fail("disk0_mbr", "sector 0 could not be read");
    else succeed();

    diskSize(*probe, mbrRead);
    layout(*probe);
    if (mbrRead) extendedChain(recording, mbr);
    settingsFile(reader);
    begin("disk0_image", "the reads above").text("into", kDiskFile)
        .number("bytes_held", static_cast<std::int64_t>(out_.disk.bytes()));
    json_.openList("ranges");
    for (const auto& [offset, bytes] : out_.disk.ranges())
      json_.open().number("offset", static_cast<std::int64_t>(offset))
          .number("bytes", static_cast<std::int64_t>(bytes.size())).close();
    json_.closeList();
    succeed();
  }

  void diskSize(platform::Device& device, bool sectorZeroReads) {
    begin("disk0_size", "IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, else the end of the device");
    if (const auto size = device.diskSize()) {
      out_.diskSize = size;
      json_.text("how", "geometry").number("bytes", static_cast<std::int64_t>(*size));
      return succeed();
    }
    if (!lib_.os().devices.lookUpPositioning())
      return fail("disk0_size", "the geometry request failed and SetFilePointerEx is missing");
    // The first sector that does not read: grow an upper bound, then halve the gap.
    const auto readable = [&](std::uint64_t sector) {
      std::array<std::uint8_t, mbr::kSectorBytes> scratch{};
      if (!device.seek(sector * kSector)) return false;
      const auto r = device.read(scratch);
      return r.ok && r.count == scratch.size();
    };
    std::uint64_t good = 0, bad = 1;
    if (!sectorZeroReads && !readable(0))
      return fail("disk0_size", "the geometry request failed and no sector reads");
    while (readable(bad) && bad < (1ull << 41)) {
      good = bad;
      bad *= 2;
    }
    while (bad - good > 1) {
      const std::uint64_t mid = good + (bad - good) / 2;
      (readable(mid) ? good : bad) = mid;
    }
    out_.diskSize = (good + 1) * kSector;
    json_.text("how", "end of device").number("bytes", static_cast<std::int64_t>(*out_.diskSize));
    note("disk0_size", "the geometry request failed; the size is where reading ends");
    succeed();
  }

  void layout(platform::Device& device) {
    begin("disk0_layout", "IOCTL_DISK_GET_DRIVE_LAYOUT");
    const auto layout = device.driveLayout(64 * 1024);
    if (!layout) return fail("disk0_layout", "the layout request failed; the replay computes it from the disk");
    // In the form inspect gives it, so the two can be compared as they stand.
    char signature[16];
    std::snprintf(signature, sizeof signature, "0x%08x", static_cast<unsigned>(layout->signature));
    json_.text("signature", signature).openList("entries");
    for (const auto& e : layout->entries)
      json_.open().number("number", e.partitionNumber).number("type", e.partitionType)
          .number("offset", static_cast<std::int64_t>(e.startingOffset))
          .number("length", static_cast<std::int64_t>(e.length)).flag("active", e.bootIndicator).close();
    json_.closeList();
    succeed();
  }

  // Each extended boot record, in chain order: the logical drives are numbered from them.
  void extendedChain(platform::Devices& recording, const std::array<std::uint8_t, mbr::kSectorBytes>& mbr) {
    begin("disk0_extended_chain", win::PhysicalDrivePathA(0));
    const std::optional<std::uint64_t> start = ExtendedStart(mbr);
    int records = 0;
    if (start) {
      auto device = recording.openA(win::PhysicalDrivePathA(0), win::kGenericRead,
                                    win::kFileShareRead | win::kFileShareWrite, win::kFileAttributeSystem);
      if (!device || !recording.lookUpPositioning()) {
        json_.number("records", 0);
        return fail("disk0_extended_chain", "the disk could not be read at its extended partition");
      }
      const std::uint64_t sectors = out_.diskSize.value_or(UINT64_MAX) / kSector;
      std::set<std::uint64_t> seen;
      std::optional<std::uint64_t> record = start;
      std::array<std::uint8_t, mbr::kSectorBytes> sector{};
      while (record && *record < sectors && seen.size() < kMaxExtendedRecords && seen.insert(*record).second) {
        const auto r = device->seek(*record * kSector) ? device->read(sector) : platform::IoResult{};
        if (!r.ok || r.count != sector.size()) {
          json_.number("records", records);
          return fail("disk0_extended_chain", "the extended boot record at sector " +
                                                  std::to_string(*record) + " could not be read");
        }
        ++records;
        if (!mbr::HasBootSignature(sector)) break;
        const std::optional<std::uint64_t> next = NextExtendedRecord(sector, *start);
        logicalBootSectors(*device, sector, *record, sectors);
        record = next;
      }
    }
    json_.number("records", records);
    succeed();
  }

  // The first sector of each logical drive the record holds: the library never reads it, but
  // inspect and the report tell an NTFS drive by it, so the replay shows the same.
  void logicalBootSectors(platform::Device& device, const std::array<std::uint8_t, mbr::kSectorBytes>& record,
                          std::uint64_t at, std::uint64_t sectors) {
    for (std::size_t i = 0; i < mbr::kEntryCount; ++i) {
      const auto e = mbr::LoadEntry(record, i);
      if (!e || e->type == 0 || mbr::IsExtendedType(e->type) || e->firstSector == 0) continue;
      const std::uint64_t first = at + e->firstSector;
      if (first >= sectors) continue;
      std::array<std::uint8_t, mbr::kSectorBytes> boot{};
      const auto r = device.seek(first * kSector) ? device.read(boot) : platform::IoResult{};
      if (!r.ok || r.count != boot.size())
        note("disk0_extended_chain", "the logical drive's first sector " + std::to_string(first) +
                                         " could not be read");
    }
  }

  void settingsFile(Library& reader) {
    for (int index = 0; index < static_cast<int>(mbr::kEntryCount); ++index) {
      const std::string stepName = "disk0_entry" + std::to_string(index + 1) + "_settings_file";
      begin(stepName, "the raw NTFS reader: " + std::string(kSettingsFile) + " on table entry " +
                          std::to_string(index + 1));
      const auto file = ntfs::ReadRootFile(reader, 0, index, kSettingsFile);
      if (file) {
        json_.number("bytes", static_cast<std::int64_t>(file->size()));
      } else {
        // Absent and "could not look" are different answers; the reader's sentence says which.
        const Error& e = file.error();
        json_.flag("found", false)
            .text("search", e.absent() ? "absent" : "could not look")
            .text("reason", std::string(e.step) + ": " + e.message);
      }
      succeed();
    }
  }

  // ------------------------------------------------------------------------------- vendor
  // Both texts through the library's own wrappers, with the sizes and the result the vendor
  // library gave, so that the stand-in gives the replay the same.
  // What keeps the vendor library at `path` from answering, each ending "; ".
  std::string vendorLibraryProblem(const std::u16string& path) {
    auto library = lib_.os().libraries.load(path);
    if (!library) return "it does not load; ";
    std::string missing;
    for (const char* name : {dmi::kType1VersionSizeFunction, dmi::kType1VersionFunction,
                             dmi::kAllOptionsSizeFunction, dmi::kAllOptionsFunction})
      if (library->symbol(name) == nullptr) missing += std::string(missing.empty() ? "" : ", ") + name;
    return missing.empty() ? std::string() : "it does not export " + missing + "; ";
  }

  void vendorLibrary() {
    const auto path = dmi::FindVendorLibrary(lib_);
    // Its folder is the set-up's, which may hold the user's name.
    std::string from = path ? Utf8(*path) : std::string("Velbrix.dll, not found");
    if (path && !keepPaths_) from = from.substr(from.find_last_of("\\/") + 1);
    begin("vendor_library", from)
        .flag("present", path.has_value());
    if (!path) return succeed();
    json_.text("into", "system32/Velbrix.cfg");
    std::string cfg;
    std::string problems = vendorLibraryProblem(*path);
    bool cut = false;
    const auto text = [&](std::span<const char> buffer) {
      const auto end = std::find(buffer.begin(), buffer.end(), '\0');
      bool lineCut = false;
      std::string t = OneLine(std::string_view(buffer.data(), static_cast<std::size_t>(end - buffer.begin())), lineCut);
      cut = cut || lineCut;
      return t;
    };
    if (const std::uint32_t size = dmi::QueryType1VersionSize(lib_); size != 0) {
      std::vector<char> buffer(size, '\0');
      const int read = dmi::ReadType1Version(lib_, buffer);
      if (read == 0) problems += "the type-1 version text could not be read; ";
      cfg += "type1=" + (read != 0 ? text(buffer) : std::string()) + "\n";
      cfg += "type1-size=" + std::to_string(size) + "\n";
    }
    if (const std::uint32_t size = dmi::QueryAllOptionsSize(lib_); size != 0) {
      std::vector<char> buffer(size, '\0');
      const int read = dmi::ReadAllOptions(lib_, buffer);
      cfg += "options=" + text(buffer) + "\n";
      cfg += "options-size=" + std::to_string(size) + "\n";
      cfg += "options-result=" + std::to_string(read) + "\n";
    }
    out_.files.emplace_back("system32/Velbrix.cfg", Bytes(cfg.begin(), cfg.end()));
    if (cut) problems += "a text held a line break; written up to it; ";
    if (!problems.empty()) return fail("vendor_library", problems.substr(0, problems.size() - 2));
    succeed();
  }

  Library& lib_;
  MachineCapture& out_;
  bool keepPaths_ = false;
  JsonWriter json_;
  RegWriter reg_;
  WmiIniWriter wmiIni_;
};

}  // namespace

Bytes Manifest(const MachineCapture& c, const std::vector<WriteFailure>& unwritten) {
  JsonWriter json;
  json.open().text("dravik_version", c.info.version).text("time", c.info.time).text("source", c.info.source);
  json.flag("complete", true);
  json.openList("steps").raw(c.steps);
  for (const auto& w : unwritten)
    json.open().text("step", "write").text("into", w.file).flag("ok", false).text("reason", w.reason).close();
  json.closeList();
  json.openList("failures");
  for (const auto& f : c.failures) json.text({}, f);
  for (const auto& w : unwritten) json.text({}, "write " + w.file + ": " + w.reason);
  json.closeList();
  json.close();
  const std::string text = json.str() + "\n";
  return Bytes(text.begin(), text.end());
}

MachineCapture CaptureMachine(Library& lib, const CaptureInfo& info) {
  MachineCapture out;
  Capturer(lib, out).run(info);
  return out;
}

}  // namespace dravik::capture
