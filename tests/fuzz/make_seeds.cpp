// Writes the seed corpus of every fuzz target: make_seeds OUT_DIR REPO_DIR. The seeds are the
// unit tests' fixtures, built with the same builders (SMBIOS tables, NTFS images, MBR chains)
// or read from the repository (the ini corpus of the Wine ring).
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "mbr_builder.h"
#include "ntfs_image_builder.h"
#include "smbios_builder.h"

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using dravik::testing::SmbiosBuilder;

namespace {

// Set by main from OUT_DIR before the first seed function runs, because Seed builds every path
// from it.
fs::path g_out;

// Writes one input to OUT_DIR/target/name and creates the directories as needed. An existing file
// of that name is replaced, so names must differ within a target.
void Seed(const std::string& target, const std::string& name, const Bytes& bytes) {
  const fs::path dir = g_out / target;
  fs::create_directories(dir);
  // Binary mode keeps the bytes as they are on Windows too, where text mode would turn each LF
  // into CR LF. The temporary stream is flushed and closed at the end of this statement.
  std::ofstream(dir / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A string literal arrives here through std::string_view, so it would end at its first NUL; a
// std::string passes whole.
Bytes B(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Each input byte becomes one unit with a zero high byte, so the text must be ASCII or Latin-1,
// not UTF-8: 'A' gives 41 00 and \xFC gives FC 00. The FF FE mark comes first.
Bytes Utf16Le(std::string_view text) {
  Bytes out{0xFF, 0xFE};
  for (const char c : text) out.insert(out.end(), {static_cast<std::uint8_t>(c), 0});
  return out;
}

// The first argument is taken by value, so the append works on a copy and callers can reuse the
// same prefix or table.
Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

constexpr auto Record = dravik::testing::CnbRecord;

constexpr std::array<std::uint8_t, 16> kUuid = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                                0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

// Builds four tables and writes each in three forms: bare for smbios_table, behind three header
// bytes for smbios_exports, and wrapped as a dump for smbios_dump.
void SmbiosSeeds() {
  std::vector<std::pair<std::string, Bytes>> tables;
  {
    SmbiosBuilder b;
    b.biosInfo().systemInfo("Tremonte 5", "ABC9123456", kUuid).enclosure(0x00000100)
        .oemStrings({"CNB1 " + Record("02", '1', '1', '3', '3'), "CDS_E"}).endOfTable();
    tables.push_back({"full", b.table()});
  }
  {
    SmbiosBuilder b;
    b.biosInfo().systemInfo("BRYM Media", "ABC12C3456", kUuid, 0x19).enclosure(0x00020000, 0x11)
        .oemStrings({"CNB1 " + Record("03", '0', '1', '0', '2'), "HDRBDRW", "CDS_D"}).endOfTable();
    tables.push_back({"record3", b.table()});
  }
  {
    SmbiosBuilder b;
    b.biosInfo().systemInfo("Short", "SER123", kUuid, 0x08).oemStrings({"CDS_P", "FBYTE5b4N."})
        .endOfTable();
    tables.push_back({"short", b.table()});
  }
  {
    SmbiosBuilder b;
    b.add(1, {1, 2}, {"only"}, 0x02).systemInfo("Gone", "Gone", kUuid, 0x06).endOfTable();
    tables.push_back({"broken", b.table()});
  }
  // Major version, minor version, then the byte whose low bit makes fuzz_smbios_exports create the
  // KXFlag key. Only the second row sets it, so "record3" runs with the key and the others
  // without.
  const std::uint8_t versions[][3] = {{2, 7, 0}, {2, 4, 1}, {3, 0, 0}, {2, 1, 0}};
  for (std::size_t i = 0; i < tables.size(); ++i) {
    Seed("smbios_table", tables[i].first, tables[i].second);
    const auto* v = versions[i % 4];
    Seed("smbios_exports", tables[i].first, Cat(Bytes(v, v + 3), tables[i].second));
    // The finished table goes in as raw bytes, since SmbiosDump takes a builder and not a byte
    // vector.
    SmbiosBuilder raw;
    raw.raw(tables[i].second);
    Seed("smbios_dump", tables[i].first, dravik::testing::SmbiosDump(raw, v[0], v[1]));
  }
  // The legacy "_DMI_" entry point alone (the version in BCD), and an entry point cut short.
  Bytes legacy(32, 0);
  const std::string dmi = "_DMI_";
  std::copy(dmi.begin(), dmi.end(), legacy.begin());
  const Bytes& table = tables[0].second;
  // The table length, low byte first. The 32 at 0x08 is where the table starts, directly behind
  // this 32-byte header, and the 5 at 0x0C counts the structures of "full", one for each builder
  // call. 0x20 is version 2.0.
  legacy[0x06] = static_cast<std::uint8_t>(table.size());
  legacy[0x07] = static_cast<std::uint8_t>(table.size() >> 8);
  legacy[0x08] = 32;
  legacy[0x0C] = 5;
  legacy[0x0E] = 0x20;
  Seed("smbios_dump", "legacy-dmi", Cat(legacy, table));
  // Seven bytes: enough to match the "_SM3_" anchor, too few for the entry point it announces.
  Seed("smbios_dump", "cut-short", B("_SM3_\x18\x03"));
}

// fuzz_serial takes its whole input as the serial, so nothing is put in front. The last three
// seeds are a blank serial and two very short ones. Names are numbered by position, so inserting a
// serial renames those after it.
void SerialSeeds() {
  int n = 0;
  for (const char* s : {"ABC9123456", "ABC0011234", "ABC1525XYZ", "ABC12C3456", "ABC0531234",
                        "ABC12Z", "ABC00I", "ABC1991234", "   ", "AB", "ABC"})
    Seed("serial", "serial-" + std::to_string(++n), B(s));
}

// One byte goes ahead of the file text in every seed; "real" and "hidden" differ in that byte
// alone. The text mixes "partition(" with "PARTITION(" and has an entry with neither.
void BootIniSeeds() {
  const std::string real =
      "[boot loader]\r\ntimeout=30\r\ndefault=multi(0)disk(0)rdisk(0)partition(1)\\WINDOWS\r\n"
      "[operating systems]\r\nmulti(0)disk(0)rdisk(0)partition(1)\\WINDOWS=\"Microsoft Windows XP "
      "Professional\" /noexecute=optin /fastdetect\r\nmulti(0)disk(0)rdisk(1)PARTITION(2)\\WINNT="
      "\"Windows 2000\" /fastdetect\r\nC:\\CMDCONS\\BOOTSECT.DAT=\"Recovery Console\" /cmdcons\r\n";
  Seed("boot_ini", "real", Cat(Bytes{0x04}, B(real)));
  Seed("boot_ini", "hidden", Cat(Bytes{0x15}, B(real)));
  Seed("boot_ini", "two-digits", Cat(Bytes{0x05}, B("default=multi(0)disk(0)rdisk(0)partition(12)\\W\r\n")));
  // The input stops right after the opening parenthesis, where a partition number would have to
  // follow.
  Seed("boot_ini", "marker-at-end", Cat(Bytes{0x03}, B("x=partition(")));
}

// Writes one partition table entry into the given sector of the image, which must already be large
// enough. The start and count are in sectors.
void Entry(Bytes& d, std::size_t sector, std::size_t slot, std::uint8_t type, std::uint32_t first,
           std::uint32_t count, bool active = false) {
  dravik::testing::PutPartitionEntry(
      d, sector, slot, {static_cast<std::uint8_t>(active ? dravik::mbr::kActive : 0), type, first, count});
}

void DriveLayoutSeeds() {
  // A disk with three primaries, and one with an extended chain of two logical drives.
  Bytes primaries(4 * 512);
  Entry(primaries, 0, 0, 0x07, 1, 1, true);
  Entry(primaries, 0, 1, 0x0C, 2, 1);
  // Slot 2 stays zero, so a used entry follows an empty one.
  Entry(primaries, 0, 3, 0x17, 3, 1);
  Seed("drive_layout", "primaries", primaries);

  Bytes chain(16 * 512);
  Entry(chain, 0, 0, 0x07, 1, 2);
  // The extended partition covers sectors 4 to 15. In its chain a logical drive's start counts
  // from the sector holding the entry, but a link counts from the extended partition's start: the
  // drive at 4 begins at 4 + 1 = 5, the link leads to 4 + 4 = 8, and the drive there begins at 9.
  // Sector 8 has no link, which ends the chain.
  Entry(chain, 0, 1, 0x0F, 4, 12);
  Entry(chain, 4, 0, 0x07, 1, 2);
  Entry(chain, 4, 1, 0x05, 4, 4);
  Entry(chain, 8, 0, 0x07, 1, 2);
  Seed("drive_layout", "chain", chain);
  Bytes sparse(8);
  const std::uint64_t big = 1ull << 40;
  // Lowest byte first: 1 << 40 puts a 1 in byte 5 and 0 in the other seven.
  for (int i = 0; i < 8; ++i) sparse[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(big >> (8 * i));
  Seed("drive_layout", "sparse-chain", Cat(sparse, chain));
  Bytes gpt(512);
  // The protective entry of a GPT disk, with the largest count the field holds, far beyond this
  // one-sector image.
  Entry(gpt, 0, 0, 0xEE, 1, 0xFFFFFFFF);
  Seed("drive_layout", "gpt", gpt);
}

// The key paths match those fuzz_reg_file looks up, so its checks reach real values. The version 5
// text also has a short hive name, a hex value continued on a second line, and a deleted value and
// key. It is plain ASCII, as Utf16Le needs.
void RegistrySeeds() {
  const std::string v5 =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Vennor\\Lumaset]\r\n\"DumpMsg\"=dword:00000001\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion]\r\n"
      "\"CurrentVersion\"=\"6.0\"\r\n\"ProductName\"=\"Windows Vista (TM) Ultimate\"\r\n\r\n"
      "[HKEY_CURRENT_USER\\Control Panel\\International\\Geo]\r\n\"Nation\"=\"94\"\r\n"
      "[HKLM\\Software\\KXFlag]\r\n@=\"default\"\r\n\"KXModel\"=hex(b):05,00,00,00,00,00,00,00\r\n"
      "\"KXPlatform\"=hex(2):41,00,42,00,\\\r\n  00,00\r\n\"Gone\"=-\r\n"
      "[-HKEY_LOCAL_MACHINE\\Software\\Removed]\r\n";
  Seed("reg_file", "v5-utf8", B(v5));
  Seed("reg_file", "v5-utf16", Utf16Le(v5));
  // In this older format hex(1) data is one byte per character, so 41,e9,00 is two letters and a
  // NUL; the version 5 text spends two bytes on each.
  Seed("reg_file", "regedit4",
       B("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\KXFlag]\n\"KXPlatform\"=hex(1):41,e9,00\n"
         "\"KXModel\"=dword:0000000a\n\"Esc\"=\"a\\\\b\\\"c\"\n; comment\n"));
}

void ProfileSeeds(const fs::path& repo) {
  // The query comes first (section, key and default, each ended by a lone backslash), then the
  // file; the buffer size is taken from the input's last two bytes.
  const Bytes query = B("BIOS Strings\\;BrandName\\;dflt\\;");
  // Read from the end backwards, 01 and then 04 make 0x0104, or 260. These bytes must stay last in
  // the input.
  const Bytes size{0x04, 0x01};
  const fs::path corpus = repo / "tests/windows/ini-corpus";
  // The directory must exist, as the iterator throws otherwise and nothing here catches it.
  // Subdirectories are not entered, and the extension must be lower case.
  for (const auto& entry : fs::directory_iterator(corpus)) {
    if (entry.path().extension() != ".ini") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    // The stream iterators keep blanks and line ends, which formatted reading would skip. The
    // braces still choose the range constructor, because iterators cannot convert to bytes.
    const Bytes file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    Seed("profile", entry.path().filename().string(), Cat(Cat(query, file), size));
  }
  // Has the section and key the query asks for, with blanks around '=' and after the value.
  Seed("profile", "quarel",
       Cat(Cat(query, B("[BIOS Strings]\r\nBrandName = Brym Media Center \r\nSKUOptionConfig=wx5\r\n"
                        "ODDConfigurationFlag=8\r\nBurningFlag=\"2\"\r\n")),
           size));
}

void NtfsSeeds() {
  using dravik::testing::NtfsImageBuilder;
  {
    NtfsImageBuilder b(512, 1);
    b.root.blockBytes = 512;
    b.AddFile(u"znkxd.ini", B("[XPE]\r\nPartition=2\r\n"), true);
    b.AddFile(u"other.txt", B("other"), true);
    Seed("ntfs_disk", "resident", b.Build());
  }
  {
    NtfsImageBuilder b(512, 1);
    b.root.blockBytes = 512;
    // 1500 bytes need three 512-byte clusters, the last one only partly used.
    b.AddFile(u"znkxd.ini", Bytes(1500, 'z'), false);
    b.AddFile(u"other.txt", B("x"), true);
    Seed("ntfs_disk", "non-resident", b.Build());
  }
  {
    NtfsImageBuilder b(1024, 2, 1);
    b.root.blockBytes = 1024;
    // Three index blocks hold the same name under the references 30, 31 and 32.
    for (int i = 0; i < 3; ++i) b.root.blocks.push_back({{{30u + static_cast<unsigned>(i), u"a"}}});
    b.AddFile(u"znkxd.ini", B("deep"), true);
    Seed("ntfs_disk", "index-blocks", b.Build());
  }
  {
    // A B-tree two levels below the root node over a $UpCase, for the descent: the root sends
    // the name to block 1 (VCN 2), which sends it to block 3 (VCN 6).
    NtfsImageBuilder b(512, 1);
    b.upcase = true;
    // Blocks of 1024 bytes over 512-byte clusters take two VCNs each, so block n is at VCN 2n and
    // the child numbers below are all even.
    b.root.blockBytes = 1024;
    b.AddFile(u"znkxd.ini", B("deep"), true);
    b.AddFile(u"other.txt", B("other"), true, 6);
    b.root.rootEntries = {{6, u"file5", 0}};
    b.root.rootLastChild = 2;
    b.root.blocks.resize(4);
    b.root.blocks[0].entries = {{6, u"file1"}, {6, u"file2"}};
    // Names between "file5" and "m.txt" go to VCN 4, block 2, where "g.txt" is; later ones follow
    // lastChild to VCN 6. "znkxd.ini" sorts after both, so its lookup takes the last child twice.
    b.root.blocks[1].entries = {{6, u"m.txt", 4}};
    b.root.blocks[1].lastChild = 6;
    b.root.blocks[2].entries = {{6, u"g.txt"}};
    b.root.blocks[3].entries = {{6, u"other.txt"}, {16, u"znkxd.ini"}};
    Seed("ntfs_disk", "b-tree", b.Build());
  }

  using namespace dravik::testing;
  const Bytes data = B("contents of the file");
  Seed("ntfs_record", "resident-file", FileRecord({ResidentAttribute(0x80, data)}));
  // Two clusters from cluster 1, a hole of one cluster, then one cluster at 3. With 512-byte
  // clusters that is 2048 bytes, enough for the 2000 of data.
  Seed("ntfs_record", "runs",
       FileRecord({NonResidentAttribute(0x80, {{2, 1}, {1, std::nullopt}, {1, 3}}, 2000)}));
  // The three attributes of a large directory: index root, index allocation and bitmap. The bitmap
  // byte 1 marks block 0 as in use.
  Seed("ntfs_record", "directory",
       FileRecord({ResidentAttribute(0x90, IndexRootValue({{40, u"znkxd.ini"}}, 4096)),
                   NonResidentAttribute(0xA0, {{1, 1}}, 4096), ResidentAttribute(0xB0, Bytes{1})},
                  true));
  // This node and the block below come without a file record around them.
  Seed("ntfs_record", "node", IndexNode({{7, u"a"}, {40, u"znkxd.ini"}}));
  Seed("ntfs_record", "indx", IndxBlock({{40, u"znkxd.ini"}}, 4096, 0));
}

void WmiIniSeeds() {
  const std::string demo =
      "[Win32_ComputerSystem]\nModel=Brym Tremonte 5200\n\n[Win32_BaseBoard]\nProduct=KX-5200 Rev. B\n";
  Seed("wmi_ini", "demo", B(demo));
  Seed("wmi_ini", "utf16", Utf16Le(demo));
  // Starts with a UTF-8 mark and has two comments, which do not count as meaningful lines. The
  // other six are three instances, two of the same class, and one property for each.
  Seed("wmi_ini", "quoted-crlf",
       B("\xEF\xBB\xBF; comment\r\n[Win32_ComputerSystem]\r\nModel=\"  Tremonte 5200 \"\r\n"
         "[Win32_BaseBoard]\r\nProduct = \" B1 \"\r\n[Win32_BaseBoard]\r\n# second\r\nProduct=B2\r\n"));
  // Faults of different kinds: a property before any section, an unclosed header, a line without
  // '=', an empty name, and C3 followed by a byte that cannot continue it.
  Seed("wmi_ini", "problems", B("Model=before\n[Win32_BaseBoard\nno equals\n[x]\n=empty name\n\xC3(\n"));
}

// A path as fuzz_windows_path takes it: the text, then one byte saying whether its units are
// the bytes widened (0) or byte pairs (1).
void WindowsPathSeeds() {
  int n = 0;
  for (const char* path : {"\\\\.\\PhysicalDrive0", "//./physicaldrive12", "\\\\.\\x:", "\\\\server\\share\\f",
                           "/usr/lib\\x", "dir\\file.txt", "C:\\WINDOWS\\system32\\Diskpart.exe",
                           "c:/windows/SYSTEM32/../system32/./x", "D:\\a\\..\\..\\b", "\\ZN\\Bin\\quarel.ini"})
    Seed("windows_path", "path-" + std::to_string(++n), Cat(B(path), Bytes{0}));
  Bytes wide = Utf16Le("C:\\Dok\xFCmente\\x");
  // The mark is dropped because fuzz_windows_path joins the byte pairs itself and would take it as
  // the path's first character.
  wide.erase(wide.begin(), wide.begin() + 2);
  Seed("windows_path", "pairs", Cat(wide, Bytes{1}));
}

// The first three texts are well-formed. Then come two overlong forms, a surrogate (ED A0), a
// value past U+10FFFF (F4 90), a sequence cut short and one with a wrong second byte. The last
// text needs JSON escapes.
void Utf8Seeds() {
  int n = 0;
  for (const char* text : {"plain", "Caf\xC3\xA9 \xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xC0\xAF", "\xE0\x80\xAF",
                           "\xED\xA0\x80", "\xF4\x90\x80\x80", "ab\xE2\x82", "\xE2(x", "tab\tquote\"back\\\x01"})
    Seed("utf8", "text-" + std::to_string(++n), B(text));
}

// The input as fuzz_dmi_options takes it: the vendor library's two texts and the OEM strings,
// each ended by a lone backslash; from the end backwards, Windows 6.0 or not, the two sizes the
// library reports and its result.
void DmiSeeds() {
  const std::pair<const char*, std::string> cases[] = {
      {"class-e", "CDS_E\\;TVOUT NTSC\\;CNB1 x\\;CDS_E FBYTE5b.\\;"},
      {"class-d-bd", "v1.0 cds_d hdrbdrw\\;TVOUT PAL\\;CDS_D\\;HDRBDRW FBYTE4N5j.x\\;"},
      {"class-p", "\\;\\;CDS_P\\;FBYTE 3Q 5h 3P\\;BDRW.\\;"},
  };
  for (const auto& [name, texts] : cases) {
    Bytes seed = B(texts);
    // These bytes are consumed from the end, so they must follow all the texts. In "class-p" the
    // first two texts are empty, since each ends at once.
    seed.insert(seed.end(), {0x01, 0x00, 0x80, 0x00, 0x80, 0x01});
    Seed("dmi_options", name, seed);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: make_seeds OUT_DIR REPO_DIR\n";
    return 2;
  }
  // Must come before the calls below. They write to separate targets, so their own order does not
  // matter.
  g_out = argv[1];
  SmbiosSeeds();
  SerialSeeds();
  BootIniSeeds();
  DriveLayoutSeeds();
  RegistrySeeds();
  ProfileSeeds(argv[2]);
  NtfsSeeds();
  DmiSeeds();
  WmiIniSeeds();
  WindowsPathSeeds();
  Utf8Seeds();
  return 0;
}
