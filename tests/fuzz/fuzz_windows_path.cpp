// The host build's Windows path resolver (the text part) over any UTF-16 text, the units either
// the input's bytes widened (paths of ASCII letters and separators come easily) or its byte pairs.
// What a path names does not change with the case of its ASCII letters, with '/' for '\\' (but at
// the start, where '/' is a host path), or with anything after a NUL; the parts it names, written
// out again under the same root, name the same place.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/host/sim/encoding.h"
#include "platform/host/sim/windows_path.h"

using namespace dravik::platform::host;
using dravik::fuzz::Check;
using Kind = WindowsPath::Kind;

namespace {

bool Same(const WindowsPath& a, const WindowsPath& b) {
  return a.kind == b.kind && a.name == b.name && a.drive == b.drive && a.parts == b.parts;
}

bool SameFolded(const WindowsPath& a, const WindowsPath& b) {
  if (a.kind != b.kind || a.parts.size() != b.parts.size() || FoldChar(a.drive) != FoldChar(b.drive))
    return false;
  for (std::size_t i = 0; i < a.parts.size(); ++i)
    if (!EqualsFolded(a.parts[i], b.parts[i])) return false;
  return a.kind == Kind::Host ? Fold(Utf8ToWide(a.name)) == Fold(Utf8ToWide(b.name)) : a.name == b.name;
}

std::u16string Joined(std::u16string root, const std::vector<std::u16string>& parts) {
  for (const auto& part : parts) root += u"\\" + part;
  return root;
}

void CheckShape(const WindowsPath& p) {
  for (const auto& part : p.parts) {
    Check(!part.empty() && part != u"." && part != u"..", "no empty, '.' or '..' part");
    Check(part.find_first_of(u"\\/") == std::u16string::npos, "no separator inside a part");
    Check(part.find(u'\0') == std::u16string::npos, "no NUL inside a part");
  }
  switch (p.kind) {
    case Kind::None: Check(p.name.empty() && p.parts.empty(), "nothing named"); break;
    case Kind::PhysicalDrive:
      Check(p.name.size() > 13 && p.name.size() <= 16 && p.name.rfind("PhysicalDrive", 0) == 0 &&
                p.name.find_first_not_of("0123456789", 13) == std::string::npos,
            "a disk is PhysicalDrive and one to three digits");
      break;
    case Kind::Volume: Check(IsDriveLetter(p.drive) && p.parts.empty(), "a volume is a letter"); break;
    case Kind::Host:
      Check(!p.name.empty() && p.name.find('\\') == std::string::npos, "a host path has slashes only");
      break;
    case Kind::SystemFolder:
    case Kind::Drive: Check(IsDriveLetter(p.drive), "a drive is a letter"); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  FuzzedDataProvider in(bytes, size);
  const bool pairs = in.ConsumeBool();
  std::u16string path;
  const std::vector<std::uint8_t> rest = in.ConsumeRemainingBytes<std::uint8_t>();
  if (pairs) {
    for (std::size_t i = 0; i + 1 < rest.size(); i += 2)
      path.push_back(static_cast<char16_t>(rest[i] | (rest[i + 1] << 8)));
  } else {
    path.assign(rest.begin(), rest.end());
  }

  const WindowsPath parsed = ParseWindowsPath(path);
  CheckShape(parsed);
  const std::u16string text = path.substr(0, path.find(u'\0'));
  Check(Same(ParseWindowsPath(text), parsed), "nothing after a NUL counts");
  Check(Same(ParseWindowsPath(text + u'\0' + u"\\..\\x"), parsed), "nothing after an added NUL counts");

  std::u16string upper = text, lower = text;
  for (auto& c : upper) c = (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
  for (auto& c : lower) c = (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
  Check(SameFolded(ParseWindowsPath(upper), parsed), "upper case names the same place");
  Check(SameFolded(ParseWindowsPath(lower), parsed), "lower case names the same place");

  if (!text.empty() && text[0] != u'/') {
    std::u16string backslashed = text;
    for (auto& c : backslashed) c = c == u'/' ? u'\\' : c;
    Check(Same(ParseWindowsPath(backslashed), parsed), "'/' and '\\' separate alike");
  }

  if (parsed.kind == Kind::Drive) {
    const std::u16string root{parsed.drive, u':'};
    Check(Same(ParseWindowsPath(Joined(root, parsed.parts)), parsed), "a drive path written out again");
  } else if (parsed.kind == Kind::SystemFolder) {
    const auto again = ParseWindowsPath(Joined(std::u16string(kSystemDirectory), parsed.parts));
    Check(again.kind == Kind::SystemFolder && again.parts == parsed.parts, "a system path written out again");
  }
  return 0;
}
