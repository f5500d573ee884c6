// Disk and boot records: the first sector of a physical disk, its size, the active and the XPE
// partition, the boot partition switch, the maker's boot-record tools and boot.ini.
// Internal operations return 0 (or a count) for success and a negative value for failure, or a
// Result that says which step failed and why (for the command's reports); the export-level
// operations return what their exports return.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "bytes/mbr.h"
#include "base/library.h"
#include "base/result.h"

namespace dravik::disk {

// Sector 0 of \\.\PhysicalDrive<disk>, or why not: the disk does not open (step "disk"), or the
// read fails or moves fewer than 512 bytes (step "sector 0").
[[nodiscard]] Status ReadSectorZero(Library& lib, int disk, std::span<std::uint8_t, mbr::kSectorBytes> out);

// Sector 0 of \\.\PhysicalDrive<disk>: 0 when all 512 bytes moved, -1 otherwise.
[[nodiscard]] int ReadMBR(Library& lib, int disk, std::span<std::uint8_t, mbr::kSectorBytes> out);
[[nodiscard]] int WriteMBR(Library& lib, int disk, std::span<const std::uint8_t, mbr::kSectorBytes> in);

// Sector `lba` of \\.\PhysicalDrive<disk>: 0 when all 512 bytes were read into `out`, -1 when
// the disk does not open, cannot be positioned there or gives fewer bytes.
[[nodiscard]] int ReadSector(Library& lib, int disk, std::uint64_t lba, std::span<std::uint8_t, mbr::kSectorBytes> out);

// True, with the line "[Dravik] <operation>() Disc=%d GPT disk Refused", when sector 0 of
// `disk` holds a GPT entry in any slot (mbr::HasGptEntry): every operation that turns an MBR
// slot into a Windows partition number refuses such a disk before it runs anything. A sector 0
// that cannot be read is not refused here; the callers that read the slots fail on it by
// themselves.
[[nodiscard]] bool RefuseGptDisk(Library& lib, int disk, std::u16string_view operation);

// The disk's size in bytes from its geometry request, opened as GetDiskSize opens it, or why not:
// the disk does not open (step "disk") or the request fails (step "geometry"). No trace lines.
[[nodiscard]] Result<std::uint64_t> DiskBytes(Library& lib, int disk);

// The disk's size in whole MiB (kept in 32 bits), 0 on failure.
[[nodiscard]] int GetDiskSize(Library& lib, int disk);

// Partition numbers as Windows names them; 0 when there is none or the layout cannot be read.
[[nodiscard]] int GetActivePartition(Library& lib, int disk);
[[nodiscard]] int GetXPE_Partition(Library& lib, int disk);

// Installs the loader for table entry `Partition` (1 to 4) in the boot code of disk 0.
[[nodiscard]] int SetBootPartition(Library& lib, std::uint32_t Partition);

// Runs the partition-id tool and then the boot-record installer beside the library.
[[nodiscard]] int SetMBR(Library& lib, int disk, std::u16string_view ModelName, int First, int Second);

// Points every ARC path of a boot.ini at partition `Partition` (1 to 9). `Path` is ANSI and may
// be null (which fails).
[[nodiscard]] int ChangeBootIni(Library& lib, const char* Path, int Partition);

}  // namespace dravik::disk
