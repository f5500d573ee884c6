/* Dravik.dll: the public C interface.
 *
 * Every export is a cdecl function that returns a 32-bit signed int. Wide strings are UTF-16:
 * DRAVIK_WCHAR is wchar_t on Windows and char16_t on the host (Linux) build. The library is not
 * told the size of the buffers it writes into: each declaration names the size the caller must
 * provide (DRAVIK_*_CHARS, in characters of the buffer's type, terminator included).
 */
#ifndef DRAVIK_DRAVIK_H
#define DRAVIK_DRAVIK_H

#ifdef _WIN32
#include <wchar.h>
typedef wchar_t DRAVIK_WCHAR;
#define DRAVIK_CALL __cdecl
#define DRAVIK_API
#else
#ifdef __cplusplus
typedef char16_t DRAVIK_WCHAR;
#else
#include <uchar.h>
typedef char16_t DRAVIK_WCHAR;
#endif
#define DRAVIK_CALL
#define DRAVIK_API __attribute__((visibility("default")))
#endif

/* Buffer sizes the caller provides. */
#define DRAVIK_BRAND_NAME_CHARS 260   /* GetBrandName: wide characters */
#define DRAVIK_COUNTRY_ABBR_CHARS 20  /* GetCountryAbbrName: narrow characters */
#define DRAVIK_UUID_CHARS 36          /* GetUUID: wide characters */
#define DRAVIK_COUNTRY_CODE_CHARS 2   /* GetCountryCode: wide characters, no terminator */
#define DRAVIK_DATE_CHARS 11          /* GetDate: wide characters */
#define DRAVIK_RAW_DATA_CHARS 4       /* GetRawData: wide characters */
#define DRAVIK_PLATFORM_CHARS 260     /* GetKXPlatform: narrow characters (bytes) */
#define DRAVIK_LETTER_CHARS 2         /* CreatePartition, ShowKXDPartitionAndDelHiberFile: wide */

#ifdef __cplusplus
extern "C" {
#endif

/* OEM configuration file "c:\ZN\Bin\quarel.ini", section "BIOS Strings". -1: file missing. */
DRAVIK_API int DRAVIK_CALL IsBrymPlatform(void);
DRAVIK_API int DRAVIK_CALL IsCreateDesktopIcon(void);
DRAVIK_API int DRAVIK_CALL GetCNBInstallType(void);
/* pBrandName: DRAVIK_BRAND_NAME_CHARS wide characters. 0, or -1 when the file is missing. */
DRAVIK_API int DRAVIK_CALL GetBrandName(DRAVIK_WCHAR *pBrandName);

/* pAbbrName: DRAVIK_COUNTRY_ABBR_CHARS narrow characters; receives the ISO 3166 alpha-3 code of
 * the user's nation, or "ENU". Always 1. */
DRAVIK_API int DRAVIK_CALL GetCountryAbbrName(char *pAbbrName);

/* SMBIOS OEM data. GetNPCVersion: 0 to 2; GetODDConfig: 0 to 5; GetCPCVersionFromBios: a CPC
 * version code 0 to 4. -1: no answer. Dravik.dll exports GetCPCVersionFromBios under the name
 * ?GetCPCVersionFromBios@@YAHXZ only: look it up by that name with GetProcAddress; the import
 * libraries (libDravik.dll.a, Dravik.lib) link this declaration to it. */
DRAVIK_API int DRAVIK_CALL GetNPCVersion(void);
DRAVIK_API int DRAVIK_CALL GetODDConfig(void);
DRAVIK_API int DRAVIK_CALL GetCPCVersionFromBios(void);

/* Vendor DMI options. GetCPCVersion: a CPC version code 0 to 4 from the SMBIOS OEM strings
 * (Windows 6.0 and later), else on Windows 6.0 from the vendor library "Velbrix.dll".
 * GetCPCTVOut: 0 NTSC, 1 PAL, from the vendor library's options (Windows 6.0 only).
 * GetBurnerType: 3, 2, 1 or 0 from the feature codes of the OEM strings' FBYTE field.
 * -1: no answer. */
DRAVIK_API int DRAVIK_CALL GetCPCVersion(void);
DRAVIK_API int DRAVIK_CALL GetCPCTVOut(void);
DRAVIK_API int DRAVIK_CALL GetBurnerType(void);

/* SMBIOS System Information. 1: written; 0: the serial number is empty or blank; -1: no answer.
 * pUUID: DRAVIK_UUID_CHARS; pCountryCode: DRAVIK_COUNTRY_CODE_CHARS (two characters, no
 * terminator); pDate: DRAVIK_DATE_CHARS; pRawData: DRAVIK_RAW_DATA_CHARS wide characters.
 * GetInstallLabelPrint: 0 or 1, -1 without a product name. */
DRAVIK_API int DRAVIK_CALL GetUUID(DRAVIK_WCHAR *pUUID);
DRAVIK_API int DRAVIK_CALL GetCountryCode(DRAVIK_WCHAR *pCountryCode);
DRAVIK_API int DRAVIK_CALL GetDate(DRAVIK_WCHAR *pDate);
DRAVIK_API int DRAVIK_CALL GetRawData(DRAVIK_WCHAR *pRawData);
DRAVIK_API int DRAVIK_CALL GetInstallLabelPrint(void);

/* Machine model: "Software\KXFlag" overrides, else WMI. GetKXModel: 1, 2, 0 or the override's
 * number. GetKXPlatform: pPlatform DRAVIK_PLATFORM_CHARS narrow characters, not cleared first;
 * 1 when the text came from the override, else 0. */
DRAVIK_API int DRAVIK_CALL GetKXModel(void);
DRAVIK_API int DRAVIK_CALL GetKXPlatform(char *pPlatform);

/* Disk and boot records. Each returns 1 for success and 0 for failure.
 * SetBootPartition: installs in the MBR of disk 0 the loader that boots table entry Partition
 * (1 to 4) at the next start; refuses an empty entry, an extended container and a GPT disk.
 * SetMBR: ModelName is only traced; First and Second default (when 0) to the active and the
 * highest partition number of disk Disc; runs "Tagwell.exe" and "Bootcast.exe" beside the
 * library, in that order.
 * ChangeBootIni: Path is ANSI; every "partition(" of the file is followed by the digit
 * Partition (1 to 9) afterwards; the file keeps its attributes. */
DRAVIK_API int DRAVIK_CALL SetBootPartition(unsigned int Partition);
DRAVIK_API int DRAVIK_CALL SetMBR(int Disc, const DRAVIK_WCHAR *ModelName, int First, int Second);
DRAVIK_API int DRAVIK_CALL ChangeBootIni(const char *Path, int Partition);

/* Partition provisioning and volume control. Drive letters are one letter without a colon.
 * CreatePartition: deletes the partition of disk Disk that holds "znkxd.ini" and creates the
 * XPE partition of Size MB at the end of the disk with a Diskpart script (or, when no partition
 * holds the file and Type is 1, Offset 0 and Size above 0, only creates it); DrvLetter
 * (DRAVIK_LETTER_CHARS, in/out) receives "X" when a script was written. Result: the highest
 * partition number of the disk afterwards, 0 when its layout cannot be read.
 * UnMount: locks, dismounts and checks the volume DrvLetter (exactly one letter A to Z), then
 * has "Letrim.exe" beside the library take the letter away; 1 when the tool ran, else 0.
 * Format: formats the drive named by the first character of DrvLetter as NTFS (quick when
 * Detail is 0); 1 when format.com was started, else 0.
 * ShowKXDPartitionAndDelHiberFile: binds the highest free letter (Z to C) to the partition of
 * disk 0 that holds "znkxd.ini" and deletes its hiberfil.sys and pagefile.sys; pDriveLetter
 * (DRAVIK_LETTER_CHARS, in/out) is emptied at once and receives the letter; 1 on success.
 * HideAndDismountKXDPartition: UnMount(0, pLetter), then the highest partition number of disk
 * 0; 0 when UnMount failed.
 * RecursiveDelDir: Path is ANSI; deletes everything below it (links are removed, never
 * followed) and, when DelTop is non-zero, Path itself; 1 when that all went, 0 otherwise. */
DRAVIK_API int DRAVIK_CALL CreatePartition(int Disk, int Type, int Offset, int Size,
                                           DRAVIK_WCHAR *DrvLetter);
DRAVIK_API int DRAVIK_CALL UnMount(int Disc, const DRAVIK_WCHAR *DrvLetter);
DRAVIK_API int DRAVIK_CALL Format(const DRAVIK_WCHAR *DrvLetter, int Detail);
DRAVIK_API int DRAVIK_CALL ShowKXDPartitionAndDelHiberFile(DRAVIK_WCHAR *pDriveLetter);
DRAVIK_API int DRAVIK_CALL HideAndDismountKXDPartition(const DRAVIK_WCHAR *pLetter);
DRAVIK_API int DRAVIK_CALL RecursiveDelDir(const char *Path, int DelTop);

#ifdef __cplusplus
}
#endif

#endif /* DRAVIK_DRAVIK_H */
