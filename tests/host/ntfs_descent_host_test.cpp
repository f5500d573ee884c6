// The root index's B-tree descent on ntfs-3g-made roots of 1 to 50 000 entries: wherever the
// linear scan finds a name the descent finds the same record, names that collate next to the
// settings file's (other case, one unit off, non-ASCII units) are told apart exactly, and a
// damaged node on the descent's path leaves the answer to the scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "bytes/le.h"
#include "disk_support.h"
#include "ntfs/directory.h"
#include "ntfs/layout.h"
#include "ntfs/ntfs.h"
#include "ntfs/reader.h"
#include "ntfs_support.h"

namespace dravik::hosttest {
namespace {

namespace fs = std::filesystem;

const std::string kSettings = "[XPE]\r\nPartition=2\r\nImage=xpe.wim\r\nVersion=1.00.1709\r\n";

// Names that collate next to the settings file's, or equal to it but for case. U+017A ends in
// the byte 'z'; U+0131 (dotless i) and U+017F (long s) are not ASCII but lie near it.
const std::vector<std::string> kNear = {
    "ZNKXD.INI", "Znkxd.ini", "znkxd.INI", "znkxd.inh", "znkxd.inj", "znkxd.in",
    "znkxd.ini.bak", "znkxd-ini", "\xC5\xBAnkxd.ini", "znkxd.in\xC4\xB1", "\xC5\xBFnkxd.ini",
};

// One of the roots, made once for the whole binary: the settings file, the near names and
// `entries` further files.
struct Root {
  ScratchDir dir;
  fs::path volume;
  std::vector<std::string> names;
  std::unique_ptr<HostDiskLibrary> host;
};

std::string Numbered(int i) { return "f" + std::to_string(100000 + i) + ".bin"; }

Root* MakeRoot(int entries, bool near) {
  static std::map<std::pair<int, bool>, std::unique_ptr<Root>> made;
  auto& root = made[{entries, near}];
  if (root) return root.get();
  auto r = std::make_unique<Root>();
  r->volume = r->dir.path / "volume.img";
  MakeVolume(r->volume, 4096, 16 + entries / 400);
  if (::testing::Test::HasFatalFailure()) return nullptr;
  for (int i = 0; i < entries; ++i) r->names.push_back(Numbered(i));
  if (near) r->names.insert(r->names.end(), kNear.begin(), kNear.end());
  if (!r->names.empty()) CreateInRoot(r->volume, r->names);
  CopyIn(r->volume, "znkxd.ini", kSettings);
  r->names.push_back("znkxd.ini");
  const fs::path disk = r->dir.path / "disk.img";
  MakeNtfsDisk(disk, {{r->volume}});
  if (::testing::Test::HasFatalFailure()) return nullptr;
  r->host = std::make_unique<HostDiskLibrary>(disk);
  root = std::move(r);
  return root.get();
}

// The descent's and the scan's answers for one name, each a record number or why none.
struct Lookup {
  std::optional<std::uint64_t> descent, scan;
  std::string descentError, scanError;
  bool descentAbsent = false;
  std::vector<std::uint64_t> path;  // the blocks the descent visited
};

Lookup LookUp(HostDiskLibrary& host, const std::string& name) {
  Lookup out;
  ntfs::NtfsReaderState state(*host.devices, host.lib->positioning);
  std::array<std::uint8_t, ntfs::kBootSectorBytes> boot{};
  std::array<std::uint8_t, ntfs::kMaxRecordBytes> record{}, scratch{};
  EXPECT_TRUE(ntfs::OpenPartition(state));
  EXPECT_TRUE(ntfs::ReadBootSector(state, boot));
  auto root = ntfs::ReadMftRecord(state, 5, record);
  EXPECT_TRUE(root.ok());
  if (!root) return out;
  EXPECT_TRUE(ntfs::FollowAttributeList(state, 5, *root, scratch));
  const auto descent = ntfs::DescendRootIndex(state, *root, name, scratch, &out.path);
  if (descent) out.descent = *descent;
  else {
    out.descentError = descent.error().message;
    out.descentAbsent = descent.error().absent();
  }
  const auto scan = ntfs::FindInRootDirectory(state, *root, name);
  if (scan) out.scan = *scan;
  else out.scanError = scan.error().message;
  ntfs::ClosePartition(state);
  ntfs::FreeAttributeBuffers(state);
  return out;
}

bool Ascii(const std::string& name) {
  return std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::optional<std::string> Read(HostDiskLibrary& host, const std::string& name) {
  const auto bytes = ntfs::ReadNtfsFile(*host.lib, 0, 0, name);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

// Roots of one entry (the settings file beside mkntfs's own files, which already take an INDX
// block), a few hundred, 10 000 and 50 000.
class RootSizes : public ::testing::TestWithParam<int> {};

TEST_P(RootSizes, TheDescentFindsWhatTheScanFinds) {
  const int entries = GetParam();
  Root* root = MakeRoot(entries, entries > 0);
  if (!root) return;
  std::vector<std::string> asked = {"znkxd.ini", "missing.ini", "ZNKXD.INi", "znkxd.ini\xC4\xB1"};
  if (entries > 0) {
    asked.insert(asked.end(), kNear.begin(), kNear.end());
    for (int i : {0, 1, entries / 3, entries / 2, entries - 1}) asked.push_back(Numbered(i));
  }
  bool deep = false;
  for (const std::string& name : asked) {
    SCOPED_TRACE(name);
    const Lookup got = LookUp(*root->host, name);
    if (got.scan) {
      EXPECT_EQ(got.descent, got.scan) << got.descentError;
      deep = deep || got.path.size() >= 2;
    } else if (Ascii(name)) {
      EXPECT_TRUE(got.descentAbsent) << got.descentError;
      EXPECT_FALSE(got.descent.has_value());
    }
    const auto expected = Cat(root->volume, name);
    const auto read = Read(*root->host, name);
    // ntfscat folds case as Windows does; the reader takes only the exact name, and a name
    // byte of 0x80 or more matches no unit.
    if (Ascii(name) && std::find(root->names.begin(), root->names.end(), name) != root->names.end()) {
      ASSERT_TRUE(expected.has_value());
      EXPECT_EQ(read, expected);
    } else {
      EXPECT_FALSE(read.has_value());
    }
  }
  if (entries >= 10000) { EXPECT_TRUE(deep) << "no name lay two levels down"; }
}

INSTANTIATE_TEST_SUITE_P(Entries, RootSizes, ::testing::Values(0, 300, 10000, 50000));

std::uint64_t Load(const std::vector<std::uint8_t>& b, std::size_t at, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + static_cast<std::size_t>(i)];
  return v;
}

void Store(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The entries of an (unprotected) INDX block: each one's offset in the block.
std::vector<std::size_t> Entries(const std::vector<std::uint8_t>& block) {
  std::vector<std::size_t> at;
  const std::size_t end = 0x18 + Load(block, 0x18 + 4, 4);
  for (std::size_t pos = 0x18 + Load(block, 0x18, 4); pos + 0x10 <= end;) {
    at.push_back(pos);
    if ((block[pos + 0x0C] & 0x02) != 0) break;
    pos += Load(block, pos + 8, 2);
  }
  return at;
}

std::string NameAt(const std::vector<std::uint8_t>& block, std::size_t entry) {
  std::string name;
  for (std::size_t i = 0; i < block[entry + 0x50]; ++i) name += static_cast<char>(block[entry + 0x52 + 2 * i]);
  return name;
}

// A root of 2 000 entries whose settings file lies two levels below the root node; each case
// damages one thing the descent meets on its way there. The descent gives up, and the scan
// still answers with the file's bytes (ntfscat's on the undamaged volume).
TEST(HostNtfsDescent, ADamagedNodeOnThePathLeavesTheAnswerToTheScan) {
  ScratchDir dir;
  const fs::path clean = dir.path / "clean.img";
  MakeVolume(clean, 4096, 24);
  std::vector<std::string> names = kNear;
  for (int i = 0; i < 2000; ++i) names.push_back(Numbered(i));
  CreateInRoot(clean, names);
  CopyIn(clean, "znkxd.ini", kSettings);
  ASSERT_EQ(Cat(clean, "znkxd.ini"), kSettings);
  std::vector<std::uint64_t> path;
  {
    const fs::path disk = dir.path / "clean-disk.img";
    MakeNtfsDisk(disk, {{clean}});
    if (HasFatalFailure()) return;
    HostDiskLibrary host(disk);
    const Lookup got = LookUp(host, "znkxd.ini");
    ASSERT_TRUE(got.descent.has_value()) << got.descentError;
    path = got.path;
  }
  ASSERT_GE(path.size(), 2u) << "the name is not two levels down";
  // Blocks of 4 096 bytes on clusters of 4 096: a block's VCN is its number.
  const std::string image = ReadText(clean);
  std::map<std::uint64_t, std::uint64_t> offsetOf;  // block -> byte in the volume
  for (std::uint64_t at = 0; at + 4096 <= image.size(); at += 4096)
    if (image.compare(at, 4, "INDX") == 0) {
      std::vector<std::uint8_t> head(image.begin() + static_cast<std::ptrdiff_t>(at),
                                     image.begin() + static_cast<std::ptrdiff_t>(at + 0x18));
      offsetOf[Load(head, 0x10, 8)] = at;
    }
  const std::uint64_t upper = path[path.size() - 2], lower = path.back();
  ASSERT_TRUE(offsetOf.count(upper) && offsetOf.count(lower));
  // $UpCase's first units: each unit below 'a' its own capital, then 'A' for 'a'.
  std::string table;
  for (unsigned u = 0; u <= 'a'; ++u) table += {static_cast<char>(u == 'a' ? 'A' : u), '\0'};
  const std::size_t upcaseAt = image.find(table);
  ASSERT_NE(upcaseAt, std::string::npos);
  ASSERT_EQ(upcaseAt % 4096, 0u);

  // The entry of the upper block whose sub-node is the lower block.
  const auto setChild = [&](std::uint64_t vcn) {
    return [vcn, lower](std::vector<std::uint8_t>& b) {
      for (const std::size_t e : Entries(b)) {
        const std::size_t length = Load(b, e + 8, 2);
        if ((b[e + 0x0C] & 0x01) != 0 && Load(b, e + length - 8, 8) == lower) Store(b, e + length - 8, vcn, 8);
      }
    };
  };
  struct Case {
    const char* what;
    const char* reason;  // in the descent's message
    std::function<void(const fs::path&)> damage;
  };
  const std::vector<Case> cases = {
      {"the upper block's signature", "damaged",
       [&](const fs::path& v) { EditStructure(v, offsetOf[upper], 4096, [](auto& b) { b[3] = 'Y'; }); }},
      {"the upper block's own VCN", "damaged",
       [&](const fs::path& v) { EditStructure(v, offsetOf[upper], 4096, [](auto& b) { b[0x10] ^= 0x40; }); }},
      {"the upper block's update sequence", "damaged",
       [&](const fs::path& v) {
         std::fstream f(v, std::ios::binary | std::ios::in | std::ios::out);
         f.seekp(static_cast<std::streamoff>(offsetOf[upper] + 1022));
         f.put('\x55');
       }},
      {"the upper block's bit in the bitmap", "bitmap bit is clear",
       [&](const fs::path& v) {
         EditStructure(v, RecordOffset(v, 5), 1024, [&](std::vector<std::uint8_t>& r) {
           const auto at = AttributeOffset(r, 0xB0);
           ASSERT_TRUE(at.has_value() && r[*at + 8] == 0) << "no resident $BITMAP in record 5";
           const std::size_t value = *at + Load(r, *at + 0x14, 2);
           r[value + upper / 8] = static_cast<std::uint8_t>(r[value + upper / 8] & ~(1u << (upper % 8)));
         });
       }},
      {"a key out of order in the lower block", "out of order",
       [&](const fs::path& v) {
         EditStructure(v, offsetOf[lower], 4096, [](std::vector<std::uint8_t>& b) {
           const auto entries = Entries(b);
           for (std::size_t k = 1; k < entries.size(); ++k)
             if (NameAt(b, entries[k]) == "znkxd.ini") b[entries[k - 1] + 0x52] = '!';
         });
       }},
      {"a sub-node VCN past the allocation", "out of range",
       [&](const fs::path& v) { EditStructure(v, offsetOf[upper], 4096, setChild(0x7FFFFFFF)); }},
      {"a sub-node VCN inside a block", "out of range",
       [&](const fs::path& v) { EditStructure(v, offsetOf[upper], 4096, setChild(lower * 4096 / 512 + 1)); }},
      {"a sub-node VCN naming its own block", "visited twice",
       [&](const fs::path& v) { EditStructure(v, offsetOf[upper], 4096, setChild(upper)); }},
      {"$UpCase putting 'z' first", "",
       [&](const fs::path& v) {
         std::fstream f(v, std::ios::binary | std::ios::in | std::ios::out);
         f.seekp(static_cast<std::streamoff>(upcaseAt + 2 * 'z'));
         f.write("\x01\x00", 2);
       }},
      {"$UpCase of 64 KiB", "no $UpCase",
       [&](const fs::path& v) {
         EditStructure(v, RecordOffset(v, 10), 1024, [&](std::vector<std::uint8_t>& r) {
           const auto at = AttributeOffset(r, 0x80);
           ASSERT_TRUE(at.has_value());
           Store(r, *at + 0x30, 65536, 8);
           Store(r, *at + 0x38, 65536, 8);
         });
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path volume = dir.path / "volume.img";
    fs::copy_file(clean, volume, fs::copy_options::overwrite_existing);
    c.damage(volume);
    if (HasFatalFailure()) return;
    const fs::path disk = dir.path / "disk.img";
    MakeNtfsDisk(disk, {{volume}});
    if (HasFatalFailure()) return;
    HostDiskLibrary host(disk);
    const Lookup got = LookUp(host, "znkxd.ini");
    EXPECT_FALSE(got.descent.has_value()) << "the descent took the damage";
    EXPECT_NE(got.descentError.find(c.reason), std::string::npos) << got.descentError;
    EXPECT_TRUE(got.scan.has_value()) << got.scanError;
    EXPECT_EQ(Read(host, "znkxd.ini"), kSettings);
  }
}

// One damaged record number in the settings file's index entry, pointing it at another live
// file's record (what the corruption sweep found): ntfscat reads the other file; the reader,
// descending or scanning, takes no record whose $FILE_NAME is not the name in the root.
TEST(HostNtfsDescent, AnEntryPointingAtAnotherFilesRecordIsNoAnswer) {
  ScratchDir dir;
  const fs::path volume = dir.path / "volume.img";
  MakeVolume(volume, 4096, 8);
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) names.push_back(Numbered(i));
  CreateInRoot(volume, names);
  CopyIn(volume, "other.bin", "OTHER FILE");
  CopyIn(volume, "znkxd.ini", kSettings);
  const std::string other = InodeOf(volume, "other.bin");
  ASSERT_FALSE(other.empty());
  const std::string image = ReadText(volume);
  const std::u16string name16 = u"znkxd.ini";
  const std::string needle(reinterpret_cast<const char*>(name16.data()), name16.size() * 2);
  int patched = 0;
  for (std::uint64_t at = 0; at + 4096 <= image.size(); at += 4096) {
    if (image.compare(at, 4, "INDX") != 0) continue;
    EditStructure(volume, at, 4096, [&](std::vector<std::uint8_t>& b) {
      for (const std::size_t e : Entries(b))
        if ((b[e + 0x0C] & 0x02) == 0 && NameAt(b, e) == "znkxd.ini") {
          Store(b, e, std::stoull(other), 6);
          ++patched;
        }
    });
  }
  ASSERT_EQ(patched, 1) << "the name's entry is not in one INDX block";
  EXPECT_EQ(Cat(volume, "znkxd.ini"), "OTHER FILE");
  const fs::path disk = dir.path / "disk.img";
  MakeNtfsDisk(disk, {{volume}});
  if (HasFatalFailure()) return;
  HostDiskLibrary host(disk);
  const auto got = ntfs::ReadRootFile(*host.lib, 0, 0, "znkxd.ini");
  ASSERT_FALSE(got.ok()) << "another file's bytes were taken";
  EXPECT_FALSE(got.error().absent());
  EXPECT_NE(got.error().message.find("names record " + other), std::string::npos) << got.error().message;
}

// The $MFT's own $DATA split by libntfs-3g over record 0 and an extension record: the settings
// file's record lies past record 0's extent and is read through the other, as ntfscat reads it.
TEST(HostNtfs, ARecordPastTheMftsFirstExtentIsRead) {
  ScratchDir dir;
  const fs::path volume = dir.path / "volume.img";
  MakeVolume(volume, 4096, 48);
  FragmentTheMft(volume, 6000);
  if (HasFatalFailure()) return;
  CopyIn(volume, "znkxd.ini", kSettings);
  // Record 0's own extent ends at its highest VCN; the file's record lies past it.
  const Captured info = Capture(Tool("ntfsinfo") + " -v -i 0 '" + volume.string() + "' 2>/dev/null");
  ASSERT_NE(info.out.find("$ATTRIBUTE_LIST (0x20) from mft record 0 "), std::string::npos) << info.out;
  const std::size_t data = info.out.find("$DATA (0x80) from mft record 0 ");
  ASSERT_NE(data, std::string::npos) << info.out;
  ASSERT_NE(info.out.find("$DATA (0x80) from mft record ", data + 1), std::string::npos)
      << "the $MFT's $DATA is not split";
  const std::size_t highest = info.out.find("Highest VCN:", data);
  ASSERT_NE(highest, std::string::npos);
  const std::uint64_t lastVcn = std::stoull(info.out.substr(highest + 12));
  const std::string inode = InodeOf(volume, "znkxd.ini");
  ASSERT_FALSE(inode.empty());
  ASSERT_GT(std::stoull(inode), (lastVcn + 1) * 4) << "the file's record is in the first extent";
  const fs::path disk = dir.path / "disk.img";
  MakeNtfsDisk(disk, {{volume}});
  if (HasFatalFailure()) return;
  HostDiskLibrary host(disk);
  for (const std::string name : {"znkxd.ini", "m15999"}) {
    const auto expected = Cat(volume, name);
    ASSERT_TRUE(expected.has_value()) << name;
    const auto got = ntfs::ReadRootFile(*host.lib, 0, 0, name);
    ASSERT_TRUE(got.ok()) << name << ": " << got.error().message;
    EXPECT_EQ(std::string(got->begin(), got->end()), *expected) << name;
  }
}

}  // namespace
}  // namespace dravik::hosttest
