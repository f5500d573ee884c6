/*
 * Builds, changes and inspects NTFS volume images for host tests, by three routes: running the
 * ntfs-3g command-line tools and parsing their text, mounting the image through libntfs-3g, and
 * editing its raw bytes. Helpers share no state except the image file itself. Those that mount it
 * unmount before they return, so the next tool or mount reads finished structures. Failures go to
 * GoogleTest, and a fatal assertion leaves only the function or lambda it stands in, so a caller
 * that depends on the result has to check for it.
 */
#include "ntfs_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>

#include "disk_support.h"
#include "ntfs_image_builder.h"

extern "C" {
// volume.h first: dir.h leans on the types it brings in.
#include <ntfs-3g/types.h>
#include <ntfs-3g/volume.h>
#include <ntfs-3g/dir.h>
#include <ntfs-3g/inode.h>
#include <ntfs-3g/attrib.h>
#include <ntfs-3g/unistr.h>
}

namespace dravik::hosttest {

namespace fs = std::filesystem;

namespace {

// Wraps text as one shell word. Nothing is special inside single quotes except the quote itself,
// so each one closes the word, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string Quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

std::string Q(const fs::path& path) { return Quote(path.string()); }

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

Captured Capture(const std::string& command) {
  Captured result;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[65536];
  // Appending by count keeps zero bytes, so binary file contents survive. The pipe is read to its
  // end before pclose, which waits for the command to exit.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.out.append(buffer, n);
  const int status = pclose(pipe);
  // A shell that did not exit normally reports -1, which no real exit code (0 to 255) can equal.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// The C++ standard fixes the output of mt19937, so a seed gives the same bytes on every platform
// and a test can regenerate what it wrote.
std::string RandomBytes(std::size_t count, unsigned seed) {
  std::mt19937 engine(seed);
  std::string bytes(count, '\0');
  for (auto& b : bytes) b = static_cast<char>(engine() & 0xFF);
  return bytes;
}

void MakeVolume(const fs::path& volume, int clusterBytes, int mebibytes, int sectorBytes) {
  fs::remove(volume);
  std::ofstream(volume, std::ios::binary).close();
  // Growing an empty file leaves it sparse and reading as zeros. The shift turns mebibytes into
  // bytes: 64 becomes 67108864.
  fs::resize_file(volume, static_cast<std::uintmax_t>(mebibytes) << 20);
  ASSERT_EQ(Shell(Tool("mkntfs") + " -F -Q -q -s " + std::to_string(sectorBytes) + " -c " + std::to_string(clusterBytes) + " " +
                  Q(volume) + " >/dev/null 2>&1"),
            0)
      << "mkntfs with clusters of " << clusterBytes;
}

// The contents pass through a temporary file next to the volume, named after it, so calls on the
// same volume must not overlap. The options go into the command unquoted and may therefore hold
// several flags, while the name is quoted as one word.
bool TryCopyIn(const fs::path& volume, const std::string& name, const std::string& bytes,
               const std::string& options) {
  const fs::path source = volume.string() + ".in";
  WriteFile(source, bytes);
  const int status = Shell(Tool("ntfscp") + " -q " + options + " " + Q(volume) + " " +
                           Q(source) + " " + Quote(name) + " >/dev/null 2>&1");
  fs::remove(source);
  return status == 0;
}

void CopyIn(const fs::path& volume, const std::string& name, const std::string& bytes,
            const std::string& options) {
  ASSERT_TRUE(TryCopyIn(volume, name, bytes, options))
      << "ntfscp " << options << " " << name << " (" << bytes.size() << " bytes)";
}

// Looks the name up in the listing ntfsls gives without a path, the root directory. The result is
// empty when nothing matches.
std::string InodeOf(const fs::path& volume, const std::string& name) {
  const Captured listing = Capture(Tool("ntfsls") + " -i " + Q(volume) + " 2>/dev/null");
  std::stringstream lines(listing.out);
  std::string inode;
  for (std::string line; std::getline(lines, line);) {
    std::stringstream words(line);
    std::string number, file;
    // Extraction stops at whitespace, so only names without spaces can match.
    if (words >> number >> file && file == name) inode = number;
  }
  return inode;
}

// A failed ntfscat gives nullopt, which keeps it apart from an empty file, whose result is an
// empty string.
std::optional<std::string> Cat(const fs::path& volume, const std::string& name) {
  Captured c = Capture(Tool("ntfscat") + " " + Q(volume) + " " + Quote(name) + " 2>/dev/null");
  if (c.status != 0) return std::nullopt;
  return c.out;
}

Captured CatError(const fs::path& volume, const std::string& name) {
  // The order of the redirections matters: stderr is first pointed at the pipe, then stdout alone
  // is discarded. Reversed, both would end in /dev/null.
  return Capture(Tool("ntfscat") + " " + Q(volume) + " " + Quote(name) + " 2>&1 >/dev/null");
}

namespace {

// `selector` is ntfsinfo's -F NAME or -i NUMBER.
DataLayout ParseDataLayout(const fs::path& volume, const std::string& selector) {
  const Captured c =
      Capture(Tool("ntfsinfo") + " -v " + selector + " " + Q(volume) + " 2>/dev/null");
  // The ASSERT macros need a void function, so a failure here is recorded and parsing goes on with
  // whatever was printed.
  EXPECT_EQ(c.status, 0) << "ntfsinfo " << selector;
  DataLayout layout;
  std::stringstream lines(c.out);
  bool inData = false, inRuns = false;
  // A run is a row of three hex columns, of which the last two are kept: a row 0x0 0x4f 0x10 gives
  // the run {79, 16}.
  const std::regex run(R"(^\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s*$)");
  std::smatch m;
  for (std::string line; std::getline(lines, line);) {
    // Each attribute heading resets the state, so runs of other attributes are ignored. Runs of
    // several $DATA attributes gather in one list, and the resident flag keeps the last value
    // seen.
    if (line.rfind("Dumping attribute", 0) == 0) {
      inData = line.find("$DATA") != std::string::npos;
      inRuns = false;
    } else if (inData && line.find("Resident:") != std::string::npos) {
      layout.resident = line.find("Yes") != std::string::npos;
    } else if (inData && line.find("Runlist:") != std::string::npos) {
      inRuns = true;
    } else if (inRuns && std::regex_match(line, m, run)) {
      layout.runs.push_back({std::stoull(m[1], nullptr, 16), std::stoull(m[2], nullptr, 16)});
    } else {
      // The first line that is not a run row ends the list, so later hex columns are not taken for
      // runs.
      inRuns = false;
    }
  }
  return layout;
}

}  // namespace

DataLayout DataLayoutOf(const fs::path& volume, const std::string& name) {
  return ParseDataLayout(volume, "-F " + Quote(name));
}

DataLayout DataLayoutOfRecord(const fs::path& volume, std::uint64_t record) {
  return ParseDataLayout(volume, "-i " + std::to_string(record));
}

void Truncate(const fs::path& volume, const std::string& name, std::uint64_t size) {
  // ntfstruncate takes an inode number.
  const std::string inode = InodeOf(volume, name);
  // An empty inode would vanish from the command line and leave the size standing in its place.
  ASSERT_FALSE(inode.empty()) << name << " is not in " << volume;
  ASSERT_EQ(Shell(Tool("ntfstruncate") + " -q " + Q(volume) + " " + inode + " " +
                  std::to_string(size) + " >/dev/null 2>&1"),
            0)
      << "ntfstruncate " << name;
}

std::uint64_t FreeClusters(const fs::path& volume) {
  const Captured c = Capture(Tool("ntfsinfo") + " -m " + Q(volume) + " 2>/dev/null");
  std::smatch m;
  if (!std::regex_search(c.out, m, std::regex(R"(Free Clusters:\s*(\d+))"))) {
    ADD_FAILURE() << "ntfsinfo -m gave no free cluster count";
    return 0;
  }
  return std::stoull(m[1]);
}

namespace {
// Declared early because CreateInRoot needs it before its definition below.
bool WriteData(ntfs_inode* file, const std::string& bytes);
}  // namespace

void CreateInRoot(const fs::path& volume, const std::vector<std::string>& files,
                  const std::vector<std::string>& directories, std::size_t fileBytes) {
  ntfs_volume* vol = ntfs_mount(volume.c_str(), static_cast<ntfs_mount_flags>(0));
  ASSERT_NE(vol, nullptr) << "libntfs-3g cannot open " << volume;
  ntfs_inode* root = ntfs_inode_open(vol, FILE_root);
  ASSERT_NE(root, nullptr);
  // An assertion that fails in this lambda leaves only the lambda, so the loops below still try
  // the remaining names.
  auto create = [&](const std::string& name, dev_t type) {
    ntfschar* unicode = nullptr;
    // Given a null pointer, ntfs_mbstoucs allocates the buffer, which is freed below. It returns
    // the length in 16-bit units, or a negative value on failure.
    const int units = ntfs_mbstoucs(name.c_str(), &unicode);
    ASSERT_GT(units, 0) << name;
    ntfs_inode* made = ntfs_create(root, static_cast<le32>(0), unicode, static_cast<u8>(units),
                                   static_cast<mode_t>(type));
    std::free(unicode);
    ASSERT_NE(made, nullptr) << "libntfs-3g cannot create " << name;
    // Directories get no data. The seed is the length of the name, so files with names of equal
    // length hold equal bytes.
    if (type == S_IFREG && fileBytes > 0) {
      EXPECT_TRUE(WriteData(made, RandomBytes(fileBytes, static_cast<unsigned>(name.size())))) << name;
    }
    ntfs_inode_close(made);
  };
  for (const auto& name : files) create(name, S_IFREG);
  for (const auto& name : directories) create(name, S_IFDIR);
  ntfs_inode_close(root);
  ASSERT_EQ(ntfs_umount(vol, FALSE), 0);
}

namespace {

// One mount of the volume through libntfs-3g, `work` given the root directory.
void WithRoot(const fs::path& volume, const std::function<void(ntfs_volume*, ntfs_inode*)>& work) {
  ntfs_volume* vol = ntfs_mount(volume.c_str(), static_cast<ntfs_mount_flags>(0));
  ASSERT_NE(vol, nullptr) << "libntfs-3g cannot open " << volume;
  ntfs_inode* root = ntfs_inode_open(vol, FILE_root);
  ASSERT_NE(root, nullptr);
  // A fatal assertion inside the callback returns only from the callback, so the root is still
  // closed and the volume unmounted.
  work(vol, root);
  EXPECT_EQ(ntfs_inode_close(root), 0) << errno;
  ASSERT_EQ(ntfs_umount(vol, FALSE), 0);
}

// Owns a converted name for the length of a scope. A failed conversion shows as units not above
// zero. A copy would free the same buffer twice, so hold one object per name.
struct Unicode {
  explicit Unicode(const std::string& name) : units(ntfs_mbstoucs(name.c_str(), &text)) {}
  ~Unicode() { std::free(text); }
  // Has to stay declared before units: members initialise in declaration order, and the conversion
  // that sets units writes its buffer into text. Swapped, this null would overwrite the pointer.
  ntfschar* text = nullptr;
  int units;
};

// Returns an open inode that the caller closes, or null when the name cannot be converted or the
// file cannot be created.
ntfs_inode* CreateFile(ntfs_inode* root, const std::string& name) {
  const Unicode u(name);
  if (u.units <= 0) return nullptr;
  return ntfs_create(root, static_cast<le32>(0), u.text, static_cast<u8>(u.units),
                     static_cast<mode_t>(S_IFREG));
}

// Writes from offset 0 of the unnamed data stream and counts a short write as failure. Longer
// existing contents are not cut down to the new size.
bool WriteData(ntfs_inode* file, const std::string& bytes) {
  ntfs_attr* data = ntfs_attr_open(file, AT_DATA, AT_UNNAMED, 0);
  if (data == nullptr) return false;
  const s64 n = ntfs_attr_pwrite(data, 0, static_cast<s64>(bytes.size()), bytes.data());
  ntfs_attr_close(data);
  return n == static_cast<s64>(bytes.size());
}

// An empty file in the root, in a mount of its own.
void CreateEmpty(const fs::path& volume, const std::string& name) {
  WithRoot(volume, [&](ntfs_volume*, ntfs_inode* root) {
    ntfs_inode* file = CreateFile(root, name);
    ASSERT_NE(file, nullptr) << name;
    EXPECT_EQ(ntfs_inode_close(file), 0) << name;
  });
}

// `work` on a root-directory file, in a mount of its own. The file is closed last: closed while
// the root directory is open, a file whose size changed leaks an inode in libntfs-3g.
void WithFile(const fs::path& volume, const std::string& name,
              const std::function<void(ntfs_volume*, ntfs_inode*)>& work, bool compression = false) {
  ntfs_volume* vol = ntfs_mount(volume.c_str(), static_cast<ntfs_mount_flags>(0));
  ASSERT_NE(vol, nullptr) << "libntfs-3g cannot open " << volume;
  // The flag belongs to the mounted volume, not the image, so each mount that should compress sets
  // it again.
  if (compression) NVolSetCompression(vol);
  ntfs_inode* file = ntfs_pathname_to_inode(vol, nullptr, name.c_str());
  // Not fatal, so that the unmount below still runs when the name is missing.
  EXPECT_NE(file, nullptr) << name;
  if (file != nullptr) {
    work(vol, file);
    EXPECT_EQ(ntfs_inode_close(file), 0) << name << ": errno " << errno;
  }
  ASSERT_EQ(ntfs_umount(vol, FALSE), 0);
}

}  // namespace

void CreateWithLinks(const fs::path& volume, const std::string& name, const std::string& bytes,
                     int links) {
  // Creation and writing use separate mounts because CreateEmpty closes the file while the root is
  // open, which must not happen after a size change.
  CreateEmpty(volume, name);
  WithFile(volume, name, [&](ntfs_volume*, ntfs_inode* file) {
    EXPECT_TRUE(WriteData(file, bytes)) << name;
  });
  // A link a mount, as a mounted ntfs-3g syncs the inode after each.
  for (int i = 1; i < links; ++i) {
    WithFile(volume, name, [&](ntfs_volume* vol, ntfs_inode* file) {
      ntfs_inode* root = ntfs_inode_open(vol, FILE_root);
      ASSERT_NE(root, nullptr);
      char link[32];
      std::snprintf(link, sizeof link, "link%02d.ini", i);
      const Unicode u(link);
      EXPECT_EQ(ntfs_link(file, root, u.text, static_cast<u8>(u.units)), 0) << link;
      EXPECT_EQ(ntfs_inode_close(root), 0);
    });
  }
}

// Fills the volume with files of one cluster of data each, deletes every second one to leave
// scattered gaps, then creates empty files whose records make the MFT grow into them. The
// deletions also free MFT records, which new files can reuse, so the file count has to exceed
// those before growth is needed.
void FragmentTheMft(const fs::path& volume, int files) {
  WithRoot(volume, [&](ntfs_volume* vol, ntfs_inode* root) {
    const std::string cluster(vol->cluster_size, 'h');
    int filled = 0;
    for (;; ++filled) {
      ntfs_inode* file = CreateFile(root, "h" + std::to_string(10000 + filled));
      if (file == nullptr) break;
      const bool written = WriteData(file, cluster);
      ntfs_inode_close(file);
      // The file whose write failed is not counted, so the deletion below covers only files
      // written in full.
      if (!written) break;
    }
    ASSERT_GT(filled, 100) << "the volume did not fill";
    for (int i = 0; i < filled; i += 2) {
      const std::string name = "h" + std::to_string(10000 + i);
      const Unicode u(name);
      ntfs_inode* file = ntfs_pathname_to_inode(vol, root, name.c_str());
      ASSERT_NE(file, nullptr) << name;
      ASSERT_EQ(ntfs_delete(vol, nullptr, file, root, u.text, static_cast<u8>(u.units)), 0) << name;
    }
    for (int i = 0; i < files; ++i) {
      ntfs_inode* file = CreateFile(root, "m" + std::to_string(10000 + i));
      ASSERT_NE(file, nullptr) << "file " << i << ": errno " << errno;
      EXPECT_EQ(ntfs_inode_close(file), 0);
    }
  });
}

void CreateInCompressedRoot(const fs::path& volume, const std::string& name,
                            const std::string& bytes) {
  WithRoot(volume, [&](ntfs_volume* vol, ntfs_inode* root) {
    NVolSetCompression(vol);
    // A new file inherits compression from its directory at creation, and only with compression
    // enabled on the volume, so both are set before CreateFile. NTFS compresses only with clusters
    // up to 4 KiB.
    root->flags = static_cast<FILE_ATTR_FLAGS>(root->flags | FILE_ATTR_COMPRESSED);
    ntfs_inode_mark_dirty(root);
    ntfs_inode* file = CreateFile(root, name);
    ASSERT_NE(file, nullptr) << name;
    EXPECT_EQ(ntfs_inode_close(file), 0) << name;
  });
  WithFile(volume, name, [&](ntfs_volume*, ntfs_inode* file) {
    EXPECT_TRUE(WriteData(file, bytes)) << name;
  }, true);
}

// Returns the contents the file should read back as. For 3 clusters the file spans 5, with data in
// 0, 2 and 4 and zeros in 1 and 3, which are never written. The count must be at least 1.
std::string WriteEveryOtherCluster(const fs::path& volume, const std::string& name,
                                   int clusters) {
  std::string bytes;
  CreateEmpty(volume, name);
  WithFile(volume, name, [&](ntfs_volume* vol, ntfs_inode* file) {
    ntfs_attr* data = ntfs_attr_open(file, AT_DATA, AT_UNNAMED, 0);
    ASSERT_NE(data, nullptr);
    const std::size_t cluster = vol->cluster_size;
    bytes.assign((2 * static_cast<std::size_t>(clusters) - 1) * cluster, '\0');
    for (int k = 0; k < clusters; ++k) {
      const std::string piece = RandomBytes(cluster, static_cast<unsigned>(k));
      const std::size_t at = 2 * static_cast<std::size_t>(k) * cluster;
      bytes.replace(at, cluster, piece);
      EXPECT_EQ(ntfs_attr_pwrite(data, static_cast<s64>(at), static_cast<s64>(cluster), piece.data()),
                static_cast<s64>(cluster));
    }
    ntfs_attr_close(data);
  });
  return bytes;
}

// Lists attribute types in the order ntfsinfo prints them, repeats included.
std::vector<std::string> AttributesOf(const fs::path& volume, std::uint64_t record) {
  const Captured c = Capture(Tool("ntfsinfo") + " -i " + std::to_string(record) + " " +
                             Q(volume) + " 2>/dev/null");
  std::vector<std::string> types;
  std::stringstream lines(c.out);
  const std::regex dumping(R"(^Dumping attribute (\$[A-Z_]+))");
  std::smatch m;
  for (std::string line; std::getline(lines, line);)
    if (std::regex_search(line, m, dumping)) types.push_back(m[1]);
  return types;
}

// Edits a structure protected by an NTFS update sequence. On disk the last two bytes of each
// 512-byte sector hold a sequence number, and the real bytes sit in an array in the header. They
// are restored before the callback and protected again after it, so the callback sees plain
// contents. It must not shrink the vector, since the original length is written back.
void EditStructure(const fs::path& volume, std::uint64_t offset, std::size_t bytes,
                   const std::function<void(std::vector<std::uint8_t>&)>& edit) {
  std::fstream f(volume, std::ios::binary | std::ios::in | std::ios::out);
  std::vector<std::uint8_t> s(bytes);
  f.seekg(static_cast<std::streamoff>(offset));
  f.read(reinterpret_cast<char*>(s.data()), static_cast<std::streamsize>(bytes));
  ASSERT_TRUE(f.good()) << "reading " << bytes << " bytes at " << offset;
  const auto array = static_cast<std::size_t>(s[4] | s[5] << 8), count = static_cast<std::size_t>(s[6] | s[7] << 8);
  // The count includes the sequence number itself, so a 1024-byte record has 3 entries for its 2
  // sectors.
  ASSERT_TRUE(count >= 1 && array + 2 * count <= bytes && 512 * (count - 1) <= bytes);
  const std::uint16_t sequence = static_cast<std::uint16_t>(s[array] | s[array + 1] << 8);
  for (std::size_t k = 1; k < count; ++k) {
    // A sector end that differs from the sequence number means a wrong offset or a half-written
    // structure, and nothing is written back.
    ASSERT_EQ(s[512 * k - 2] | s[512 * k - 1] << 8, sequence) << "sector " << k;
    s[512 * k - 2] = s[array + 2 * k], s[512 * k - 1] = s[array + 2 * k + 1];
  }
  edit(s);
  testing::ProtectUpdateSequence(s, static_cast<std::uint16_t>(array),
                                 static_cast<std::uint16_t>(count), sequence);
  // A file stream needs a seek between reading and writing, and the read has moved the position
  // past the structure.
  f.seekp(static_cast<std::streamoff>(offset));
  f.write(reinterpret_cast<const char*>(s.data()), static_cast<std::streamsize>(bytes));
  ASSERT_TRUE(f.good()) << "writing back " << volume;
}

// Reads the MFT's starting cluster and the sectors per cluster from the boot sector. Cluster 4
// with 8 sectors per cluster puts record 5 at 4 * 8 * 512 + 5 * 1024 = 21504. This holds for
// 512-byte sectors, 1024-byte records and a record inside the MFT's first run.
std::uint64_t RecordOffset(const fs::path& volume, std::uint64_t record) {
  std::ifstream in(volume, std::ios::binary);
  std::vector<std::uint8_t> boot(512);
  in.read(reinterpret_cast<char*>(boot.data()), 512);
  std::uint64_t mft = 0;
  // The number is little-endian, so the bytes are taken from the highest down.
  for (int i = 7; i >= 0; --i) mft = mft << 8 | boot[0x30 + static_cast<std::size_t>(i)];
  return mft * boot[0x0D] * 512 + record * 1024;
}

// Walks the attributes from the offset stored at 0x14, each starting with its type and length, and
// returns the first match.
std::optional<std::size_t> AttributeOffset(const std::vector<std::uint8_t>& record,
                                           std::uint32_t type) {
  auto u32 = [&](std::size_t at) {
    return std::uint32_t{record[at]} | std::uint32_t{record[at + 1]} << 8 |
           std::uint32_t{record[at + 2]} << 16 | std::uint32_t{record[at + 3]} << 24;
  };
  for (auto at = static_cast<std::size_t>(record[0x14] | record[0x15] << 8); at + 8 <= record.size();) {
    const std::uint32_t t = u32(at), length = u32(at + 4);
    // 0xFFFFFFFF marks the end of the list. A zero length would keep the walk on the same spot
    // forever.
    if (t == 0xFFFFFFFF || length == 0) break;
    if (t == type) return at;
    at += length;
  }
  return std::nullopt;
}

// Lays the images out as primary partitions, of which a DOS label holds at most four. A slot
// without an image keeps its number unused, so images in slots 0 and 2 become partitions 1 and 3.
void MakeNtfsDisk(const fs::path& disk, const std::vector<Slot>& slots) {
  ASSERT_LE(slots.size(), 4u);
  std::string script = "label: dos\n";
  std::uint64_t next = 2048;
  std::vector<std::pair<fs::path, std::uint64_t>> copies;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (slots[i].image.empty()) continue;
    const std::uint64_t sectors = (fs::file_size(slots[i].image) + 511) / 512;
    char type[8];
    std::snprintf(type, sizeof type, "%x", slots[i].type);
    script += std::to_string(i + 1) + ": start=" + std::to_string(next) +
              ", size=" + std::to_string(sectors) + ", type=" + type + "\n";
    copies.emplace_back(slots[i].image, next);
    // Rounds up to the next 1 MiB boundary: 3000 sectors from 2048 end at 5048, so the next
    // partition starts at 6144.
    next = (next + sectors + 2047) / 2048 * 2048;
  }
  const int mebibytes = static_cast<int>((next * 512 >> 20) + 1);
  MakeDisk(disk, mebibytes, script);
  if (::testing::Test::HasFatalFailure()) return;
  // Opening for input as well as output keeps the existing contents. Output alone would truncate
  // the disk and lose its partition table.
  std::fstream out(disk, std::ios::binary | std::ios::in | std::ios::out);
  for (const auto& [image, start] : copies) {
    std::ifstream in(image, std::ios::binary);
    std::vector<char> block(65536);
    // The short read at the end of the image stops the loop, but only after its remaining bytes,
    // counted by gcount, have been handled.
    for (std::uint64_t at = start * 512; in; at += block.size()) {
      in.read(block.data(), static_cast<std::streamsize>(block.size()));
      const auto n = static_cast<std::size_t>(in.gcount());
      // Only blocks that hold something are written, so the disk stays as sparse as the image.
      bool any = false;
      for (std::size_t k = 0; k < n && !any; ++k) any = block[k] != 0;
      if (!any) continue;
      out.seekp(static_cast<std::streamoff>(at));
      out.write(block.data(), static_cast<std::streamsize>(n));
    }
  }
  ASSERT_TRUE(out.good()) << "writing the volumes into " << disk;
}

}  // namespace dravik::hosttest
