// Shared pieces of the NTFS host tests: volumes made by mkntfs and filled by ntfscp (and, for
// what ntfscp cannot do, by libntfs-3g itself), read back by ntfscat, and MBR disks laid out by
// sfdisk with those volumes in their partitions.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace dravik::hosttest {

// An NTFS volume of `mebibytes` (a sparse image file) with 512-byte sectors and the given
// cluster size, made by mkntfs -F -Q.
void MakeVolume(const std::filesystem::path& volume, int clusterBytes, int mebibytes = 2,
                int sectorBytes = 512);

// Puts `bytes` into the volume's root directory as `name` with ntfscp, given further ntfscp
// `options` ("-N STREAM" for a named data stream, "-i" when `name` is an inode number);
// TryCopyIn says whether ntfscp managed (a full volume refuses), CopyIn fails the test when it
// did not.
bool TryCopyIn(const std::filesystem::path& volume, const std::string& name,
               const std::string& bytes, const std::string& options = "");
void CopyIn(const std::filesystem::path& volume, const std::string& name, const std::string& bytes,
            const std::string& options = "");

// The inode (MFT record) number of a root-directory entry, as ntfsls -i lists it; empty when
// the name is not there.
std::string InodeOf(const std::filesystem::path& volume, const std::string& name);

// What ntfscat gives for `name`, or nothing when it finds no such file.
std::optional<std::string> Cat(const std::filesystem::path& volume, const std::string& name);

// ntfsinfo's account of a $DATA attribute: whether it is resident and, when not, its runs.
struct DataLayout {
  struct Run {
    std::uint64_t lcn = 0, clusters = 0;
  };
  bool resident = false;
  std::vector<Run> runs;
};
// Of a root-directory file, or of MFT record `record` ($MFT itself is record 0).
DataLayout DataLayoutOf(const std::filesystem::path& volume, const std::string& name);
DataLayout DataLayoutOfRecord(const std::filesystem::path& volume, std::uint64_t record);

// Sets a root-directory file's size with ntfstruncate: 0 frees its clusters, a larger size
// extends it sparsely.
void Truncate(const std::filesystem::path& volume, const std::string& name, std::uint64_t size = 0);

// Free clusters as ntfsinfo counts them.
std::uint64_t FreeClusters(const std::filesystem::path& volume);

// Through libntfs-3g, for what the command-line tools cannot make: empty files and directories
// in the root directory, all in one mount.
// Each file gets `fileBytes` random bytes, written as it is made (so that its clusters lie
// between the index blocks the names need).
void CreateInRoot(const std::filesystem::path& volume, const std::vector<std::string>& files,
                  const std::vector<std::string>& directories = {}, std::size_t fileBytes = 0);

// Through libntfs-3g, as a mounted ntfs-3g writes them: a file of `bytes` in the root with
// `links` - 1 further hard links to it named link01.ini, link02.ini, ...
void CreateWithLinks(const std::filesystem::path& volume, const std::string& name,
                     const std::string& bytes, int links);
// Through libntfs-3g: the volume filled with one-cluster files, every other one deleted, then
// `files` empty files made, so that each growth of the $MFT takes single clusters and its run
// list soon outgrows record 0 (a $DATA extent in an extension record, behind an
// $ATTRIBUTE_LIST).
void FragmentTheMft(const std::filesystem::path& volume, int files);
// A file of `bytes` in a root directory marked compressed, on a volume mounted with
// compression on (ntfs-3g -o compression).
void CreateInCompressedRoot(const std::filesystem::path& volume, const std::string& name,
                            const std::string& bytes);
// Writes `clusters` clusters of random bytes into a new file `name`, every other one, as
// `dd seek=` through a mounted ntfs-3g does: the clusters between are sparse, and the run list
// soon outgrows the base record. Returns the file's bytes.
std::string WriteEveryOtherCluster(const std::filesystem::path& volume, const std::string& name,
                                   int clusters);

// The attribute types of MFT record `record`, in the order ntfsinfo lists them, base record and
// extension records alike ("$DATA", "$ATTRIBUTE_LIST", ...).
std::vector<std::string> AttributesOf(const std::filesystem::path& volume, std::uint64_t record);

// A FILE record or INDX block of a volume image at byte `offset`, `bytes` long, edited through
// `edit` with its update sequence undone and then protected again, as a driver would write it.
void EditStructure(const std::filesystem::path& volume, std::uint64_t offset, std::size_t bytes,
                   const std::function<void(std::vector<std::uint8_t>&)>& edit);
// Byte offset of MFT record `record` in the volume (the $MFT's first run, from the boot sector).
std::uint64_t RecordOffset(const std::filesystem::path& volume, std::uint64_t record);
// Offset inside a (plain) FILE record of its first attribute of `type`; nothing when none.
std::optional<std::size_t> AttributeOffset(const std::vector<std::uint8_t>& record,
                                           std::uint32_t type);

// One MBR table entry of a test disk: an NTFS volume image, another file system's image, or
// nothing (an empty entry).
struct Slot {
  std::filesystem::path image;  // empty: the entry is left empty
  int type = 0x07;
};

// A disk image laid out by sfdisk whose table entries 0 to 3 are `slots`, each image copied
// into its partition's place (sparsely). The entries' partitions lie in order from sector 2048.
void MakeNtfsDisk(const std::filesystem::path& disk, const std::vector<Slot>& slots);

// Runs a shell command: its exit status and what it wrote to standard output.
struct Captured {
  int status = -1;
  std::string out;
};
Captured Capture(const std::string& command);

// What ntfscat says on standard error when it reads `name`, and its exit status.
Captured CatError(const std::filesystem::path& volume, const std::string& name);

std::string RandomBytes(std::size_t count, unsigned seed);

}  // namespace dravik::hosttest
