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
    ExportInfo{"ChangeBootIni", "ChangeBootIni", "disk", kChangeBootIni, true,
               "points every ARC path of a boot.ini file at another partition number",
               "1 when the new contents took the file's place; 0 when Path is null, the path "
               "(with \".new\") does not fit 260 characters, the file does not open, is empty or "
               "larger than 1 MiB, the read fails or is short, or the new file cannot be made, "
               "written whole, flushed or put in its place."},
    ExportInfo{"CreatePartition", "CreatePartition", "volume", kCreatePartition, true,
               "deletes and recreates, or creates, the XPE partition with a Diskpart script",
               "the highest partition number of the disk afterwards (as GetXPE_Partition), 0 "
               "when the layout cannot be read, DrvLetter is null or a script that was to be "
               "written is not. It does not tell whether Diskpart succeeded."},
    ExportInfo{"Format", "Format", "volume", kFormat, true, "formats a volume as NTFS with format.com",
               "1 when format.com was started (whether the format succeeded is not known), 0 "
               "when it was not, or when the first character is not a letter (then nothing is "
               "started)."},
    ExportInfo{"GetBrandName", "GetBrandName", "sysinfo", kBrandName, false,
               "the brand name from the OEM configuration file",
               "0, with the brand name (empty when the key or section is missing, or when the "
               "file exists but cannot be read: a directory, a file the caller may not read); -1 "
               "when the file does not exist, and then the buffer is left as it was. A null "
               "pBrandName also gives -1 (nothing is read): -1 covers both, so a caller that "
               "passes no buffer cannot tell it from a machine without the OEM file."},
    ExportInfo{"GetBurnerType", "GetBurnerType", "dmi", kNone, false,
               "the burner type from the feature codes of the SMBIOS OEM strings' FBYTE field",
               "3, 2, 1 or 0; -1 without SMBIOS data, without an OEM Strings structure, without "
               "an FBYTE field (\"FBYTE\" with no \".\" after it included) or without one of the "
               "codes."},
    ExportInfo{"GetCNBInstallType", "GetCNBInstallType", "sysinfo", kNone, false,
               "which install type applies, from the OEM configuration file",
               "-1 when the file is missing or neither value is known."},
    ExportInfo{"GetCPCTVOut", "GetCPCTVOut", "dmi", kNone, false,
               "the TV output standard from the vendor DMI library's options (Windows 6.0)",
               "0 NTSC, 1 PAL; -1 on any other Windows version (the library is then not loaded),"
               " without the library or its functions, when it reports a size of 0 or 1 or says "
               "it wrote no text, when the text is not terminated inside the buffer it was "
               "given, or without \"TVOUT\" or a standard."},
    ExportInfo{"GetCPCVersion", "GetCPCVersion", "dmi", kNone, false,
               "the CPC version code from the OEM strings, or the vendor DMI library on 6.0",
               "0 class E, 1 class D without BD writer, 2 class P with BD writer, 3 class P "
               "without BD writer, 4 class D with BD writer; -1 when no source answers (below "
               "Windows 6.0, no SMBIOS data or OEM strings, no vendor library or no keyword)."},
    ExportInfo{"GetCPCVersionFromBios", "?GetCPCVersionFromBios@@YAHXZ", "smbios", kNone, false,
               "the CPC version code from the SMBIOS OEM strings",
               "0 to 4; -1 without SMBIOS data, without OEM strings or without a keyword."},
    ExportInfo{"GetCountryAbbrName", "GetCountryAbbrName", "sysinfo", kCountryAbbr, false,
               "the three-letter country code of the user's geographical location setting",
               "always 1."},
    ExportInfo{"GetCountryCode", "GetCountryCode", "smbios", kCountryCode, false,
               "the first two characters of the system serial number",
               "1; 0 when the serial number is empty or only spaces; -1 without a serial number "
               "or SMBIOS data."},
    ExportInfo{"GetDate", "GetDate", "smbios", kDate, false,
               "the manufacturing date coded in the system serial number",
               "1; 0 when the serial number is empty or only spaces; -1 without a serial number,"
               " with fewer than 5 characters, or with a week outside 1 to 53 (a week of 0 "
               "counts as 1)."},
    ExportInfo{"GetInstallLabelPrint", "GetInstallLabelPrint", "smbios", kNone, false,
               "whether an install label is printed, from the system product name",
               "0 or 1; -1 without a product name or SMBIOS data."},
    ExportInfo{"GetKXModel", "GetKXModel", "sysinfo", kNone, false,
               "the model code, from the registry override or the computer system's model",
               "the code; 0 when no model matched or a WMI step failed."},
    ExportInfo{"GetKXPlatform", "GetKXPlatform", "sysinfo", kPlatform, false,
               "the platform text, from the registry override or the base board's product",
               "1 when the text came from the registry, 0 in every other case, also when the "
               "board's product was written."},
    ExportInfo{"GetNPCVersion", "GetNPCVersion", "smbios", kNone, false,
               "the NPC version from the firmware's OEM record or the enclosure's OEM field",
               "0, 1 or 2; -1 when neither source answers."},
    ExportInfo{"GetODDConfig", "GetODDConfig", "smbios", kNone, false,
               "the optical drive configuration from the firmware's OEM record",
               "0 to 5; -1 without a record of version 2 or more, with the key HKLM "
               "\"Software\\KXFlag\" present, or for any other digit."},
    ExportInfo{"GetRawData", "GetRawData", "smbios", kRawData, false,
               "the date code (characters 3 to 5) of the system serial number",
               "1; 0 when the serial number is empty or only spaces; -1 without a serial number "
               "or with fewer than 3 characters."},
    ExportInfo{"GetUUID", "GetUUID", "smbios", kUuid, false,
               "the system UUID from the SMBIOS System Information structure",
               "1 with the text; -1 without SMBIOS data or without a System Information "
               "structure."},
    ExportInfo{"HideAndDismountKXDPartition", "HideAndDismountKXDPartition", "volume", kHide, true,
               "dismounts the XPE partition's volume and takes its letter away",
               "0 when UnMount returned 0 (also for a pLetter that is not one letter, or "
               "null); otherwise the highest partition number of disk 0 (0 when its layout "
               "cannot be read)."},
    ExportInfo{"IsBrymPlatform", "IsBrymPlatform", "sysinfo", kNone, false,
               "whether the brand counts as the BRYM platform, from the OEM configuration file",
               "-1 when the OEM configuration file is missing."},
    ExportInfo{"IsCreateDesktopIcon", "IsCreateDesktopIcon", "sysinfo", kNone, false,
               "whether a desktop icon is to be created, from the OEM configuration file",
               "-1 when the OEM configuration file is missing."},
    ExportInfo{"RecursiveDelDir", "RecursiveDelDir", "volume", kRecursiveDelDir, true,
               "deletes a directory tree",
               "0 when Path does not exist or is too long. With DelTop 0: 1 when everything "
               "below was deleted, else 0 (the emptied directory stays). With DelTop non-zero:"
               " 1 when the directory was removed, else 0."},
    ExportInfo{"SetBootPartition", "SetBootPartition", "disk", kSetBootPartition, true,
               "installs in the MBR of disk 0 the loader that boots partition 1 to 4",
               "1 when sector 0 was read and written back in full; 0 otherwise."},
    ExportInfo{"SetMBR", "SetMBR", "disk", kSetMBR, true,
               "runs the maker's partition-id tool and boot-record installer",
               "1 when both tools were started; 0 when no XPE partition number is known, the "
               "library's directory cannot be obtained, a tool path or command line does not fit"
               " 260 characters (then nothing runs), or either tool could not be started."},
    ExportInfo{"ShowKXDPartitionAndDelHiberFile", "ShowKXDPartitionAndDelHiberFile", "volume", kShow, true,
               "gives the XPE partition a free letter and deletes its hibernation and paging files",
               "1 when the letter tool ran; 0 when the library's directory is unknown, the tool "
               "is missing or could not be started, no partition holds the settings file, or no "
               "letter from Z to C is free (then nothing runs). The result does not tell what "
               "the tool or the deletions achieved."},
    ExportInfo{"UnMount", "UnMount", "volume", kUnMount, true,
               "locks, dismounts and checks a volume, then takes its letter away",
               "1 when the letter tool ran; 0 when the letter is refused or the volume does not "
               "open (nothing runs), or when the library's directory is unknown or the tool is "
               "missing or could not be started (after the disk checker). The control codes and "
               "the programs' exit codes do not change it."},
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
