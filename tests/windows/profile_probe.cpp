// Asks the real GetPrivateProfileStringW the questions of the ini corpus and compares its
// answers with the record that the host build's reader is tested against, so that both readers
// are held to what Windows' own function says.
//
//   profile_probe CORPUS_DIR           check: every answer equals CORPUS_DIR/expected.txt
//   profile_probe CORPUS_DIR --record  print the answers in the format of expected.txt
//   profile_probe CORPUS_DIR --write   make wine-written.ini with WritePrivateProfileStringW
//
// A question is "file|section|key|size|default" (queries.txt); a recorded answer is the question
// followed by "|" and the value as hexadecimal UTF-8 bytes.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "corpus.h"
#include "winpath.h"

namespace {

std::string Answer(const std::string& dir, const std::string& question) {
  const std::vector<std::string> f = Split(question, '|');
  if (f.size() != 5) return "?bad question";
  const std::wstring file = WindowsPath(dir + "/" + f[0]);
  const DWORD size = static_cast<DWORD>(std::stoul(f[3]));
  std::vector<wchar_t> buffer(size + 1, L'\0');
  const DWORD n = GetPrivateProfileStringW(FromUtf8(f[1]).c_str(), FromUtf8(f[2]).c_str(),
                                           FromUtf8(f[4]).c_str(), buffer.data(), size,
                                           file.c_str());
  return question + "|" + Utf8Hex(std::wstring(buffer.data(), n));
}

// The corpus file that Windows' own writer makes (committed, so both rings read the same bytes).
int WriteWithWindows(const std::string& dir) {
  const std::wstring file = WindowsPath(dir + "/wine-written.ini");
  DeleteFileW(file.c_str());
  const struct {
    const wchar_t* section;
    const wchar_t* key;
    const wchar_t* value;
  } pairs[] = {
      {L"BIOS Strings", L"BrandName", L"  Tremonte Brym X1  "},
      {L"BIOS Strings", L"SKUOptionConfig", L"qr7"},
      {L"BIOS Strings", L"ODDConfigurationFlag", L"10"},
      {L"BIOS Strings", L"BurningFlag", L"2"},
      {L"BIOS Strings", L"Empty", L""},
      {L"Extra", L"Unicode", L"Caf\u00e9 \u2603"},
      {L"BIOS Strings", L"Later", L"added after another section"},
  };
  for (const auto& p : pairs)
    if (!WritePrivateProfileStringW(p.section, p.key, p.value, file.c_str())) return 1;
  WritePrivateProfileStringW(nullptr, nullptr, nullptr, file.c_str());  // flush the cache
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: profile_probe CORPUS_DIR [--record]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const bool record = argc > 2 && std::string(argv[2]) == "--record";
  if (argc > 2 && std::string(argv[2]) == "--write") return WriteWithWindows(dir);
  const std::vector<std::string> questions = Lines(dir + "/queries.txt");
  if (questions.empty()) {
    std::fprintf(stderr, "profile_probe: no questions in %s/queries.txt\n", dir.c_str());
    return 2;
  }
  if (record) {
    for (const auto& q : questions) std::printf("%s\n", Answer(dir, q).c_str());
    return 0;
  }
  const std::vector<std::string> expected = Lines(dir + "/expected.txt");
  int failures = 0;
  if (expected.size() != questions.size()) {
    std::printf("expected.txt has %zu answers for %zu questions: record it again\n",
                expected.size(), questions.size());
    ++failures;
  }
  for (std::size_t i = 0; i < questions.size(); ++i) {
    const std::string got = Answer(dir, questions[i]);
    const std::string want = i < expected.size() ? expected[i] : std::string("(none)");
    if (got != want) {
      std::printf("MISMATCH\n  wine:     %s\n  recorded: %s\n", got.c_str(), want.c_str());
      ++failures;
    }
  }
  std::printf("%zu questions, %d mismatches\n", questions.size(), failures);
  return failures == 0 ? 0 : 1;
}
