// Partition provisioning and volume control: the Diskpart script that recreates the XPE
// partition, dismounting and formatting volumes, exposing and hiding the XPE partition, and
// deleting directory trees. Each operation returns what its export returns.
#pragma once

#include <string>
#include <string_view>

#include "base/library.h"

namespace dravik::volume {

// The settings file that marks the XPE partition, in its root directory.
inline constexpr std::string_view kSettingsFile = "znkxd.ini";
// The letter every script assigns to the new partition.
inline constexpr std::u16string_view kDefaultLetter = u"X";

// Deletes and recreates (or only creates) the XPE partition with a Diskpart script. DrvLetter
// receives "X" when a script is written. Result: GetXPE_Partition(Disk) afterwards.
[[nodiscard]] int CreatePartition(Library& lib, int Disk, int Type, int Offset, int Size,
                    std::u16string& DrvLetter);

// Locks, dismounts and checks the volume of a one-letter drive, then has the letter tool take
// the letter away. 1 when the letter tool ran; 0 otherwise.
[[nodiscard]] int UnMount(Library& lib, int disk, std::u16string_view DrvLetter);

// Formats the drive named by the first character of DrvLetter as NTFS (quick when Detail is 0).
// Result: whether format.com was started.
[[nodiscard]] int Format(Library& lib, std::u16string_view DrvLetter, int Detail);

// Binds the highest free letter to the partition of disk 0 that holds the settings file and
// deletes its hibernation and paging files. pDriveLetter is emptied at once and receives the
// letter on success (result 1).
[[nodiscard]] int ShowKXDPartitionAndDelHiberFile(Library& lib, std::u16string& pDriveLetter);

// UnMount(0, pLetter), then the XPE partition's number; 0 when UnMount failed.
[[nodiscard]] int HideAndDismountKXDPartition(Library& lib, std::u16string_view pLetter);

// Deletes everything below Path (ANSI), depth first, and Path itself when DelTop is non-zero.
[[nodiscard]] int RecursiveDelDir(Library& lib, std::string_view Path, int DelTop);

}  // namespace dravik::volume
