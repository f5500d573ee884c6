// Every buffer the caller provides, as libdravik.so writes it: its size in the export table is
// the header's DRAVIK_*_CHARS, and the export, given the longest answer the machine can hold,
// writes exactly as far as that size (where the answer can reach it) and never past it. The
// library is loaded by dlopen, as a set-up program loads Dravik.dll, over one machine folder
// whose answers are all as long as they can be.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "dravik/dravik.h"
#include "exports/export_table.h"
#include "smbios_builder.h"
#include "volume_support.h"

namespace dravik::hosttest {
namespace {

// No answer holds this character, so the first one left shows how far the export wrote.
constexpr unsigned kUnwritten = 0x01;
constexpr std::size_t kGuard = 16;

using Call = std::function<int(void* symbol, void* buffer)>;

int Buffer(void* symbol, void* buffer) { return reinterpret_cast<int (*)(void*)>(symbol)(buffer); }

struct Row {
  const char* exportName;
  const char* param;
  std::size_t headerChars;  // the header's macro
  bool wide;
  int result;  // the answer on this machine
  // How far the export writes at most on this machine (terminator included), and whether that
  // answer can fill the buffer: the country's ISO alpha-3 code never fills its 20.
  std::size_t most;
  bool fills;
  std::u16string before;  // an in/out buffer's text on entry
  Call call;
};

std::vector<Row> Rows() {
  const Call letterForCreate = [](void* symbol, void* buffer) {
    return reinterpret_cast<int (*)(int, int, int, int, void*)>(symbol)(0, 0, 0, 5, buffer);
  };
  return {
      {"GetBrandName", "pBrandName", DRAVIK_BRAND_NAME_CHARS, true, 0, 260, true, {}, Buffer},
      {"GetCountryAbbrName", "pAbbrName", DRAVIK_COUNTRY_ABBR_CHARS, false, 1, 4, false, {}, Buffer},
      {"GetUUID", "pUUID", DRAVIK_UUID_CHARS, true, 1, 36, true, {}, Buffer},
      {"GetCountryCode", "pCountryCode", DRAVIK_COUNTRY_CODE_CHARS, true, 1, 2, true, {}, Buffer},
      {"GetDate", "pDate", DRAVIK_DATE_CHARS, true, 1, 11, true, {}, Buffer},
      {"GetRawData", "pRawData", DRAVIK_RAW_DATA_CHARS, true, 1, 4, true, {}, Buffer},
      {"GetKXPlatform", "pPlatform", DRAVIK_PLATFORM_CHARS, false, 1, 260, true, {}, Buffer},
      {"ShowKXDPartitionAndDelHiberFile", "pDriveLetter", DRAVIK_LETTER_CHARS, true, 1, 2, true, u"Q",
       Buffer},
      {"CreatePartition", "DrvLetter", DRAVIK_LETTER_CHARS, true, 4, 2, true, u"Q", letterForCreate},
  };
}

// A machine whose every text is longer than its buffer: a brand and a platform override of 300
// characters, a serial whose date is "2009/12/30", the settings file on entry 3 for the letter
// exports.
void WriteLongestAnswers(VolumeMachine& m) {
  std::vector<Slot> slots;
  for (int i = 0; i < 4; ++i)
    slots.push_back({std::to_string(i + 1) + ": start=" + std::to_string(2048 + 8192 * i) +
                         ", size=8192, type=7",
                     i == 2 ? Slot::Settings : Slot::Plain});
  m.makeDisk(slots);
  testing::SmbiosBuilder b;
  b.biosInfo().systemInfo("Brym Tremonte", "DEU952A1B2", {0x10, 0x32, 0x54, 0x76}).endOfTable();
  const testing::Bytes dump = testing::SmbiosDump(b, 2, 6);
  m.dir.write("smbios.bin", std::string(dump.begin(), dump.end()));
  m.dir.write("registry.reg", "Windows Registry Editor Version 5.00\r\n\r\n"
                              "[HKEY_CURRENT_USER\\Control Panel\\International\\Geo]\r\n"
                              "\"Nation\"=\"244\"\r\n\r\n"
                              "[HKEY_LOCAL_MACHINE\\Software\\KXFlag]\r\n"
                              "\"KXPlatform\"=\"" + std::string(300, 'p') + "\"\r\n\r\n");
  m.dir.write("drive_c/ZN/Bin/quarel.ini",
              "[BIOS Strings]\r\nBrandName=" + std::string(300, 'b') + "\r\n");
}

// The buffer after the call, guard included, each character as a UTF-16 unit (bytes as they are).
template <class Char>
std::u16string Probe(const Row& row, void* symbol, int& result) {
  std::vector<Char> buffer(row.headerChars + kGuard, static_cast<Char>(kUnwritten));
  for (std::size_t i = 0; i < row.before.size(); ++i) buffer[i] = static_cast<Char>(row.before[i]);
  if (!row.before.empty()) buffer[row.before.size()] = 0;
  result = row.call(symbol, buffer.data());
  std::u16string after;
  for (const Char c : buffer)
    after.push_back(static_cast<char16_t>(static_cast<std::make_unsigned_t<Char>>(c)));
  return after;
}

// How far from the start the buffer no longer holds kUnwritten.
std::size_t WrittenExtent(const std::u16string& after) {
  const auto last = after.find_last_not_of(static_cast<char16_t>(kUnwritten));
  return last == std::u16string::npos ? 0 : last + 1;
}

TEST(BufferBounds, EveryBufferIsTheHeadersAndTheExportWritesNoFurther) {
  VolumeMachine m;
  WriteLongestAnswers(m);
  void* library = dlopen((std::string(DRAVIK_BIN_DIR) + "/libdravik.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();

  const std::vector<Row> rows = Rows();
  std::size_t buffers = 0;
  for (const ExportInfo& e : Exports())
    for (const ParamInfo& p : e.params) {
      if (p.size == 0) continue;
      ++buffers;
      const auto row = std::find_if(rows.begin(), rows.end(), [&](const Row& r) {
        return e.name == r.exportName && p.name == r.param;
      });
      ASSERT_NE(row, rows.end()) << e.name << " " << p.name << ": a buffer without a row here";
      EXPECT_EQ(p.size, row->headerChars) << e.name << " " << p.name;
    }
  EXPECT_EQ(buffers, rows.size()) << "a row for a buffer the export table does not have";

  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.exportName) + " " + row.param);
    void* symbol = dlsym(library, row.exportName);
    ASSERT_NE(symbol, nullptr);
    int result = -2;
    const std::u16string after = row.wide ? Probe<DRAVIK_WCHAR>(row, symbol, result)
                                          : Probe<char>(row, symbol, result);
    EXPECT_EQ(result, row.result);
    const std::size_t written = WrittenExtent(after);
    if (!row.before.empty()) { EXPECT_NE(after.substr(0, row.before.size()), row.before) << "not written"; }
    EXPECT_LE(written, row.headerChars) << "written past the buffer";
    EXPECT_EQ(written, row.most);
    if (row.fills) { EXPECT_EQ(row.most, row.headerChars) << "the buffer is not the answer's size"; }
  }
  dlclose(library);
}

}  // namespace
}  // namespace dravik::hosttest
