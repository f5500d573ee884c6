#include "exports/export_table.h"

#include <array>

namespace dravik {

namespace {

constexpr std::array<ParamInfo, 0> kNone{};
constexpr std::array kBrandName{ParamInfo{"pBrandName", ParamKind::OutWide, 260}};
constexpr std::array kCountryAbbr{ParamInfo{"pAbbrName", ParamKind::OutNarrow, 20}};

constexpr std::array kUuid{ParamInfo{"pUUID", ParamKind::OutWide, 36}};
constexpr std::array kCountryCode{ParamInfo{"pCountryCode", ParamKind::OutWide, 2}};
constexpr std::array kDate{ParamInfo{"pDate", ParamKind::OutWide, 11}};
constexpr std::array kRawData{ParamInfo{"pRawData", ParamKind::OutWide, 4}};
constexpr std::array kPlatform{ParamInfo{"pPlatform", ParamKind::OutNarrow, 260}};

constexpr std::array kChangeBootIni{ParamInfo{"Path", ParamKind::InNarrow, 0},
                                    ParamInfo{"Partition", ParamKind::Int, 0}};
constexpr std::array kSetBootPartition{ParamInfo{"Partition", ParamKind::Unsigned, 0}};
constexpr std::array kSetMBR{ParamInfo{"Disc", ParamKind::Int, 0},
                             ParamInfo{"ModelName", ParamKind::InWide, 0},
                             ParamInfo{"First", ParamKind::Int, 0},
                             ParamInfo{"Second", ParamKind::Int, 0}};
constexpr std::array kCreatePartition{ParamInfo{"Disk", ParamKind::Int, 0},
                                      ParamInfo{"Type", ParamKind::Int, 0},
                                      ParamInfo{"Offset", ParamKind::Int, 0},
                                      ParamInfo{"Size", ParamKind::Int, 0},
                                      ParamInfo{"DrvLetter", ParamKind::InOutWide, 2}};
constexpr std::array kFormat{ParamInfo{"DrvLetter", ParamKind::InWide, 0},
                             ParamInfo{"Detail", ParamKind::Int, 0}};
constexpr std::array kHide{ParamInfo{"pLetter", ParamKind::InWide, 0}};
constexpr std::array kRecursiveDelDir{ParamInfo{"Path", ParamKind::InNarrow, 0},
                                      ParamInfo{"DelTop", ParamKind::Int, 0}};
constexpr std::array kShow{ParamInfo{"pDriveLetter", ParamKind::InOutWide, 2}};
constexpr std::array kUnMount{ParamInfo{"Disc", ParamKind::Int, 0},
                              ParamInfo{"DrvLetter", ParamKind::InWide, 0}};

constexpr std::array kTable{
    ExportInfo{"ChangeBootIni", "ChangeBootIni", kChangeBootIni, true,
               "points every ARC path of a boot.ini file at another partition number"},
    ExportInfo{"CreatePartition", "CreatePartition", kCreatePartition, true,
               "deletes and recreates, or creates, the XPE partition with a Diskpart script"},
    ExportInfo{"Format", "Format", kFormat, true, "formats a volume as NTFS with format.com"},
    ExportInfo{"GetBrandName", "GetBrandName", kBrandName, false,
               "the brand name from the OEM configuration file"},
    ExportInfo{"GetBurnerType", "GetBurnerType", kNone, false,
               "the burner type from the feature codes of the SMBIOS OEM strings' FBYTE field"},
    ExportInfo{"GetCNBInstallType", "GetCNBInstallType", kNone, false,
               "which install type applies, from the OEM configuration file"},
    ExportInfo{"GetCPCTVOut", "GetCPCTVOut", kNone, false,
               "the TV output standard from the vendor DMI library's options (Windows 6.0)"},
    ExportInfo{"GetCPCVersion", "GetCPCVersion", kNone, false,
               "the CPC version code from the OEM strings, or the vendor DMI library on 6.0"},
    ExportInfo{"GetCPCVersionFromBios", "?GetCPCVersionFromBios@@YAHXZ", kNone, false,
               "the CPC version code from the SMBIOS OEM strings"},
    ExportInfo{"GetCountryAbbrName", "GetCountryAbbrName", kCountryAbbr, false,
               "the three-letter country code of the user's geographical location setting"},
    ExportInfo{"GetCountryCode", "GetCountryCode", kCountryCode, false,
               "the first two characters of the system serial number"},
    ExportInfo{"GetDate", "GetDate", kDate, false,
               "the manufacturing date coded in the system serial number"},
    ExportInfo{"GetInstallLabelPrint", "GetInstallLabelPrint", kNone, false,
               "whether an install label is printed, from the system product name"},
    ExportInfo{"GetKXModel", "GetKXModel", kNone, false,
               "the model code, from the registry override or the computer system's model"},
    ExportInfo{"GetKXPlatform", "GetKXPlatform", kPlatform, false,
               "the platform text, from the registry override or the base board's product"},
    ExportInfo{"GetNPCVersion", "GetNPCVersion", kNone, false,
               "the NPC version from the firmware's OEM record or the enclosure's OEM field"},
    ExportInfo{"GetODDConfig", "GetODDConfig", kNone, false,
               "the optical drive configuration from the firmware's OEM record"},
    ExportInfo{"GetRawData", "GetRawData", kRawData, false,
               "the date code (characters 3 to 5) of the system serial number"},
    ExportInfo{"GetUUID", "GetUUID", kUuid, false,
               "the system UUID from the SMBIOS System Information structure"},
    ExportInfo{"HideAndDismountKXDPartition", "HideAndDismountKXDPartition", kHide, true,
               "dismounts the XPE partition's volume and takes its letter away"},
    ExportInfo{"IsBrymPlatform", "IsBrymPlatform", kNone, false,
               "whether the brand counts as the BRYM platform, from the OEM configuration file"},
    ExportInfo{"IsCreateDesktopIcon", "IsCreateDesktopIcon", kNone, false,
               "whether a desktop icon is to be created, from the OEM configuration file"},
    ExportInfo{"RecursiveDelDir", "RecursiveDelDir", kRecursiveDelDir, true,
               "deletes a directory tree"},
    ExportInfo{"SetBootPartition", "SetBootPartition", kSetBootPartition, true,
               "installs in the MBR of disk 0 the loader that boots partition 1 to 4"},
    ExportInfo{"SetMBR", "SetMBR", kSetMBR, true,
               "runs the maker's partition-id tool and boot-record installer"},
    ExportInfo{"ShowKXDPartitionAndDelHiberFile", "ShowKXDPartitionAndDelHiberFile", kShow, true,
               "gives the XPE partition a free letter and deletes its hibernation and paging files"},
    ExportInfo{"UnMount", "UnMount", kUnMount, true,
               "locks, dismounts and checks a volume, then takes its letter away"},
};

}  // namespace

std::span<const ExportInfo> Exports() { return kTable; }

const ExportInfo* FindExport(std::string_view name) {
  for (const auto& e : kTable)
    if (e.name == name || e.windowsSymbol == name) return &e;
  return nullptr;
}

std::string_view ShapeOf(const ExportInfo& info, char* buffer, std::size_t capacity) {
  std::size_t n = 0;
  for (const auto& p : info.params) {
    if (n + 1 >= capacity) break;
    buffer[n++] = (p.kind == ParamKind::Int || p.kind == ParamKind::Unsigned) ? 'i' : 'p';
  }
  return {buffer, n};
}

}  // namespace dravik
