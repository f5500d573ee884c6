#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "loader.h"
#include "utf.h"

namespace dravik::cli {

namespace {
class Win32Loader final : public ExportLoader {
 public:
  explicit Win32Loader(HMODULE module) : module_(module) {}
  ~Win32Loader() override { FreeLibrary(module_); }
  Win32Loader(const Win32Loader&) = delete;
  Win32Loader& operator=(const Win32Loader&) = delete;
  void* find(const std::string& symbol) override {
    return reinterpret_cast<void*>(GetProcAddress(module_, symbol.c_str()));
  }
  // VERSION.dll is loaded by its full system path only for this, so the command imports no
  // more than the library does and no planted copy beside it is loaded.
  std::string fileVersion() override {
    wchar_t path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(module_, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return {};
    wchar_t system[MAX_PATH] = {};
    const UINT s = GetSystemDirectoryW(system, MAX_PATH);
    if (s == 0 || s >= MAX_PATH - 16) return {};
    const std::wstring versionDll = std::wstring(system, s) + L"\\version.dll";
    HMODULE version = LoadLibraryW(versionDll.c_str());
    if (version == nullptr) return {};
    using SizeFn = DWORD(WINAPI*)(LPCWSTR, LPDWORD);
    using InfoFn = BOOL(WINAPI*)(LPCWSTR, DWORD, DWORD, LPVOID);
    using QueryFn = BOOL(WINAPI*)(LPCVOID, LPCWSTR, LPVOID*, PUINT);
    const auto size = reinterpret_cast<SizeFn>(reinterpret_cast<void*>(GetProcAddress(version, "GetFileVersionInfoSizeW")));
    const auto get = reinterpret_cast<InfoFn>(reinterpret_cast<void*>(GetProcAddress(version, "GetFileVersionInfoW")));
    const auto query = reinterpret_cast<QueryFn>(reinterpret_cast<void*>(GetProcAddress(version, "VerQueryValueW")));
    std::string text;
    DWORD ignored = 0;
    const DWORD bytes = size && get && query ? size(path, &ignored) : 0;
    std::string data(bytes, '\0');
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    if (bytes != 0 && get(path, 0, bytes, data.data()) &&
        query(data.data(), L"\\", reinterpret_cast<void**>(&info), &length) && info != nullptr &&
        length >= sizeof *info)
      text = std::to_string(HIWORD(info->dwFileVersionMS)) + "." + std::to_string(LOWORD(info->dwFileVersionMS)) +
             "." + std::to_string(HIWORD(info->dwFileVersionLS)) + "." + std::to_string(LOWORD(info->dwFileVersionLS));
    FreeLibrary(version);
    return text;
  }

 private:
  HMODULE module_;
};
}  // namespace

std::unique_ptr<ExportLoader> ExportLoader::Open(std::string& error) {
  wchar_t path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring dir(path, n);
  dir = dir.substr(0, dir.find_last_of(L"\\/") + 1);
  const std::wstring dll = dir + L"Dravik.dll";
  HMODULE module = LoadLibraryW(dll.c_str());
  if (module == nullptr) {
    // The full path: the one place it is looked for, and where a dependency is missing too.
    const DWORD code = GetLastError();
    error = "cannot load " + Utf16ToUtf8(std::u16string(dll.begin(), dll.end())) + ": error " +
            ErrorText(code);
    return nullptr;
  }
  return std::make_unique<Win32Loader>(module);
}

bool SelectMachine(const std::string&) { return false; }
std::string MachineProblem(const std::string&) { return {}; }
std::string MachineFromEnvironment() { return {}; }
void ShowNotices(bool) {}

namespace {
// The debugger channel's shared buffer: a process id, then the text (DBWIN protocol). A listener
// owns the buffer while it waits for DBWIN_DATA_READY and hands it back with DBWIN_BUFFER_READY.
struct TraceListener {
  HANDLE bufferReady = nullptr;
  HANDLE dataReady = nullptr;
  HANDLE mapping = nullptr;
  const char* view = nullptr;
  HANDLE thread = nullptr;
  volatile LONG stop = 0;
};
TraceListener g_listener;
std::FILE* g_traceInto = stderr;

DWORD WINAPI ListenForTraces(LPVOID) {
  const DWORD self = GetCurrentProcessId();
  while (!g_listener.stop) {
    SetEvent(g_listener.bufferReady);
    if (WaitForSingleObject(g_listener.dataReady, 100) != WAIT_OBJECT_0) continue;
    DWORD pid = 0;
    std::memcpy(&pid, g_listener.view, sizeof pid);
    if (pid == self) {
      const char* text = g_listener.view + sizeof(DWORD);
      std::fwrite(text, 1, strnlen(text, 4096 - sizeof(DWORD)), g_traceInto);
      std::fflush(g_traceInto);
    }
  }
  return 0;
}
}  // namespace

void StartTraceListener(std::FILE* into) {
  g_traceInto = into;
  StartTraceListener();
}

void StartTraceListener() {
  g_listener.bufferReady = CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_BUFFER_READY");
  g_listener.dataReady = CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_DATA_READY");
  g_listener.mapping =
      CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, L"DBWIN_BUFFER");
  if (!g_listener.bufferReady || !g_listener.dataReady || !g_listener.mapping) {
    std::fprintf(stderr, "dravik: cannot listen on the debugger channel (another viewer runs?)\n");
    return;
  }
  g_listener.view =
      static_cast<const char*>(MapViewOfFile(g_listener.mapping, FILE_MAP_READ, 0, 0, 4096));
  if (g_listener.view)
    g_listener.thread = CreateThread(nullptr, 0, ListenForTraces, nullptr, 0, nullptr);
}

void StopTraceListener() {
  if (g_listener.thread) {
    Sleep(50);  // let the last line arrive
    InterlockedExchange(&g_listener.stop, 1);
    WaitForSingleObject(g_listener.thread, 1000);
    CloseHandle(g_listener.thread);
  }
  if (g_listener.view) UnmapViewOfFile(g_listener.view);
  if (g_listener.mapping) CloseHandle(g_listener.mapping);
  if (g_listener.dataReady) CloseHandle(g_listener.dataReady);
  if (g_listener.bufferReady) CloseHandle(g_listener.bufferReady);
  g_listener = TraceListener{};
  g_traceInto = stderr;
}

std::string EnvironmentProblem() { return {}; }

bool HasAdministratorRights() {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID admins = nullptr;
  if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0,
                                0, 0, 0, 0, &admins))
    return false;
  BOOL member = FALSE;
  if (!CheckTokenMembership(nullptr, admins, &member)) member = FALSE;
  FreeSid(admins);
  return member != FALSE;
}

std::uint32_t LastErrorCode() { return GetLastError(); }

// "2 (The system cannot find the file specified.)": the number, and the system's own text in
// the user's language, as FormatMessageW gives it, without its line end.
std::string ErrorText(std::uint32_t code) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  std::u16string message;
  if (length != 0 && text != nullptr) {
    for (DWORD i = 0; i < length; ++i) message.push_back(static_cast<char16_t>(text[i]));
    while (!message.empty() && (message.back() == u'\r' || message.back() == u'\n' ||
                                message.back() == u' '))
      message.pop_back();
  }
  if (text != nullptr) LocalFree(text);
  std::string out = std::to_string(code);
  if (!message.empty()) out += " (" + Utf16ToUtf8(message) + ")";
  return out;
}

std::string ToAnsi(std::u16string_view text) {
  if (text.empty()) return {};
  const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
  const int n = WideCharToMultiByte(CP_ACP, 0, wide, static_cast<int>(text.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0)
    WideCharToMultiByte(CP_ACP, 0, wide, static_cast<int>(text.size()), out.data(), n, nullptr,
                        nullptr);
  return out;
}

std::u16string FromAnsi(std::string_view text) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::u16string out(static_cast<std::size_t>(n > 0 ? n : 0), u'\0');
  if (n > 0)
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                        reinterpret_cast<wchar_t*>(out.data()), n);
  return out;
}

}  // namespace dravik::cli
