// The export table is the one description of the exports: the public header, the Windows
// definition file and the reference documentation must agree with it.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "exports/export_table.h"

namespace dravik {
namespace {

std::string ReadSource(const std::string& relative) {
  std::ifstream in(std::string(DRAVIK_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ExportTable, NamesAreUniqueAndSorted) {
  std::string previous;
  for (const auto& e : Exports()) {
    EXPECT_LT(previous, std::string(e.name));
    previous = std::string(e.name);
  }
}

TEST(ExportTable, EveryShapeHasACaller) {
  const std::set<std::string> callable = {"", "p", "i", "pi", "ip", "ipii", "iiiip"};
  for (const auto& e : Exports()) {
    char buffer[8];
    EXPECT_TRUE(callable.count(std::string(ShapeOf(e, buffer, sizeof buffer)))) << e.name;
  }
}

TEST(ExportTable, HeaderDefinitionFileAndDocsAgree) {
  const std::string header = ReadSource("include/dravik/dravik.h");
  const std::string def = ReadSource("src/platform/win32/Dravik.def");
  const std::string docs = ReadSource("docs/exports.md");
  std::set<std::string> defNames;
  std::istringstream lines(def);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_match(line, m, std::regex(R"(\s+(\S+)(\s*=\s*\S+)?\s*\r?)"))) defNames.insert(m[1]);
  }
  for (const auto& e : Exports()) {
    const std::string name(e.name);
    EXPECT_NE(header.find("DRAVIK_CALL " + name + "("), std::string::npos) << name << " in dravik.h";
    EXPECT_TRUE(defNames.count(std::string(e.windowsSymbol))) << e.windowsSymbol << " in Dravik.def";
    EXPECT_NE(docs.find("\n## " + name + "\n"), std::string::npos) << name << " section in exports.md";
    EXPECT_NE(docs.find("int " + name + "("), std::string::npos) << name << " signature in exports.md";
  }
  EXPECT_EQ(defNames.size(), Exports().size()) << "Dravik.def exports exactly the table's names";
}

// Each export lives in one room: the table names its subsystem folder, its entry point is in the
// exports/ file of that name, and the reference names both.
TEST(ExportTable, EachExportIsInTheFileOfItsFolder) {
  const std::string docs = ReadSource("docs/exports.md");
  const std::set<std::string> folders = {"disk", "volume", "smbios", "dmi", "sysinfo"};
  for (const auto& e : Exports()) {
    const std::string name(e.name);
    const std::string folder(e.folder);
    ASSERT_TRUE(folders.count(folder)) << name << ": " << folder;
    EXPECT_NE(ReadSource("src/exports/" + folder + ".cpp").find("DRAVIK_CALL " + name + "("),
              std::string::npos)
        << name << " in src/exports/" << folder << ".cpp";
    const std::size_t section = docs.find("\n## " + name + "\n");
    ASSERT_NE(section, std::string::npos) << name;
    const std::size_t next = docs.find("\n## ", section + 1);
    EXPECT_NE(docs.substr(section, next - section)
                  .find("- Source: `src/" + folder + "/`, entry point in `src/exports/" + folder + ".cpp`."),
              std::string::npos)
        << name << " source line in exports.md";
  }
}

// `dravik help EXPORT` prints the table's results: they must say what the reference says.
TEST(ExportTable, ResultsAreTheReferencesResultLines) {
  const std::string docs = ReadSource("docs/exports.md");
  for (const auto& e : Exports()) {
    const std::string name(e.name);
    const std::size_t section = docs.find("\n## " + name + "\n");
    ASSERT_NE(section, std::string::npos) << name;
    const std::size_t start = docs.find("\n- Result: ", section);
    ASSERT_NE(start, std::string::npos) << name;
    std::size_t end = start + 11;
    while (end < docs.size() && docs.compare(end, 3, "\n- ") != 0 && docs.compare(end, 2, "\n\n") != 0)
      ++end;
    std::string said;
    for (const char c : docs.substr(start + 11, end - start - 11)) {
      // The table holds the text without the reference's Markdown marks (the man page shows it).
      if (c == '`') continue;
      if (c == '\n' || c == ' ') {
        if (!said.empty() && said.back() != ' ') said += ' ';
      } else {
        said += c;
      }
    }
    EXPECT_EQ(said, std::string(e.results)) << name;
  }
}

}  // namespace
}  // namespace dravik
