// Our own stand-in for the vendor's DMI reader "Velbrix.dll": the four functions Dravik calls,
// with the C calling convention, answering from "Velbrix.cfg" beside the library so that tests
// and the demo choose the texts. Each load appends one line to "Velbrix.loads" beside it, so a
// test can tell whether (and how often) the library was loaded.
//
// Velbrix.cfg holds "key=value" lines (the value is the rest of the line, CR dropped):
//   type1=TEXT            the type-1 version text; without it both type-1 calls answer nothing
//   options=TEXT          the all-options text; without it both options calls answer nothing
//   type1-size=N          the size DLL_GETBUFFERSIZETYPE1 reports instead of length + 1
//   options-size=N        the size DLL_GETBUFFERSIZETYPE1_11 reports instead of length + 1
//   options-result=N      what DLL_GETALLOPTIONS returns (default 1)
// The readers never write more than the size they were given or reported: a text that does not
// fit is cut, without its terminator.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#ifdef _WIN32
#include <windows.h>
#define VELBRIX_API extern "C" __declspec(dllexport)
#define VELBRIX_CALL __cdecl
#else
#include <dlfcn.h>
#define VELBRIX_API extern "C" __attribute__((visibility("default")))
#define VELBRIX_CALL
#endif

namespace {

#ifdef _WIN32
HMODULE self = nullptr;
#endif

// A file beside this library. On Windows by wide path: the folder an installer unpacks to may
// be named outside the ANSI code page.
std::FILE* OpenBeside(const char* name, const char* mode) {
#ifdef _WIN32
  wchar_t path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(self, path, MAX_PATH);
  std::wstring s(path, n < MAX_PATH ? n : 0);
  const auto slash = s.find_last_of(L"\\/");
  s = (slash == std::wstring::npos ? std::wstring(L".") : s.substr(0, slash)) + L"\\";
  for (const char* c = name; *c != '\0'; ++c) s.push_back(static_cast<wchar_t>(*c));
  std::wstring wideMode;
  for (const char* c = mode; *c != '\0'; ++c) wideMode.push_back(static_cast<wchar_t>(*c));
  return _wfopen(s.c_str(), wideMode.c_str());
#else
  Dl_info info{};
  std::string s;
  if (dladdr(reinterpret_cast<void*>(&OpenBeside), &info) != 0 && info.dli_fname != nullptr)
    s = info.dli_fname;
  const auto slash = s.find_last_of('/');
  s = (slash == std::string::npos ? std::string(".") : s.substr(0, slash)) + "/" + name;
  return std::fopen(s.c_str(), mode);
#endif
}

std::optional<std::string> Setting(const std::string& key) {
  std::FILE* in = OpenBeside("Velbrix.cfg", "rb");
  if (in == nullptr) return std::nullopt;
  std::optional<std::string> value;
  std::string line;
  for (int c = 0; c != EOF;) {
    c = std::fgetc(in);
    if (c != '\n' && c != EOF) {
      line.push_back(static_cast<char>(c));
      continue;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.compare(0, key.size() + 1, key + "=") == 0) value = line.substr(key.size() + 1);
    line.clear();
  }
  std::fclose(in);
  return value;
}

std::optional<unsigned long> Number(const std::string& key) {
  const auto text = Setting(key);
  if (!text || text->empty()) return std::nullopt;
  char* end = nullptr;
  const unsigned long n = std::strtoul(text->c_str(), &end, 0);
  if (end == nullptr || *end != '\0') return std::nullopt;
  return n;
}

unsigned int ReportedSize(const char* textKey, const char* sizeKey) {
  const auto text = Setting(textKey);
  if (!text) return 0;
  if (const auto size = Number(sizeKey)) return static_cast<unsigned int>(*size);
  return static_cast<unsigned int>(text->size() + 1);
}

// The text and its terminator, cut at `limit` bytes.
void Write(char* buffer, const std::string& text, std::size_t limit) {
  const std::size_t n = text.size() + 1 < limit ? text.size() + 1 : limit;
  std::memcpy(buffer, text.c_str(), n);
}

void CountLoad() {
  std::FILE* out = OpenBeside("Velbrix.loads", "ab");
  if (out == nullptr) return;
  std::fputs("load\n", out);
  std::fclose(out);
}

}  // namespace

VELBRIX_API unsigned int VELBRIX_CALL DLL_GETBUFFERSIZETYPE1_11(void) {
  return ReportedSize("options", "options-size");
}

VELBRIX_API unsigned int VELBRIX_CALL DLL_GETBUFFERSIZETYPE1(void) {
  return ReportedSize("type1", "type1-size");
}

VELBRIX_API int VELBRIX_CALL DLL_GetType1Version(char* buffer) {
  const auto text = Setting("type1");
  if (buffer == nullptr || !text) return 0;
  Write(buffer, *text, ReportedSize("type1", "type1-size"));
  return 1;
}

VELBRIX_API unsigned char VELBRIX_CALL DLL_GETALLOPTIONS(char* buffer, unsigned int size) {
  const auto text = Setting("options");
  if (buffer == nullptr || size == 0 || !text) return 0;
  Write(buffer, *text, size);
  return static_cast<unsigned char>(Number("options-result").value_or(1));
}

#ifdef _WIN32
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    self = instance;
    CountLoad();
  }
  return TRUE;
}
#else
__attribute__((constructor)) static void Loaded() { CountLoad(); }
#endif
