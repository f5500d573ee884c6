// System facts: module file, sleep, version, geo, ANSI conversion, well-known directories.
#include <windows.h>
#include <shlwapi.h>

#include <array>

#include "platform/win32/adapters.h"
#include "platform/win32/wide.h"

namespace dravik::platform::win32 {

namespace {

// The geo functions are found in KERNEL32 on every call, so the library still loads where they
// are missing; the module is only found, never loaded or released.
using GetUserGeoIDFn = GEOID(WINAPI*)(GEOCLASS geoClass);
using GetGeoInfoAFn = int(WINAPI*)(GEOID location, GEOTYPE geoType, LPSTR data, int chars,
                                    LANGID language);
using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE process, PBOOL wow64);

FARPROC Kernel32Proc(const char* name) {
  HMODULE kernel = GetModuleHandleW(L"KERNEL32");
  return kernel == nullptr ? nullptr : GetProcAddress(kernel, name);
}

// IsWow64Process came with XP SP2; without it the process is not under WOW64.
bool RunsUnderWow64() {
  const auto isWow64 = ProcAs<IsWow64ProcessFn>(Kernel32Proc("IsWow64Process"));
  if (isWow64 == nullptr) return false;
  BOOL wow64 = FALSE;
  return isWow64(GetCurrentProcess(), &wow64) != FALSE && wow64 != FALSE;
}

std::u16string DirectoryFrom(UINT (WINAPI* get)(LPWSTR, UINT)) {
  std::array<wchar_t, MAX_PATH> buffer{};
  const UINT length = get(buffer.data(), MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  return FromWide(buffer.data(), length);
}

}  // namespace

std::u16string Win32System::moduleFileName(std::uintptr_t module) {
  std::array<wchar_t, MAX_PATH> buffer{};
  const DWORD length =
      GetModuleFileNameW(reinterpret_cast<HMODULE>(module), buffer.data(), MAX_PATH);
  return FromWide(buffer.data(), length < MAX_PATH ? length : MAX_PATH);
}

void Win32System::sleep(std::uint32_t milliseconds) { Sleep(milliseconds); }

std::optional<OsVersion> Win32System::version() {
  OSVERSIONINFOEXW info;
  ZeroMemory(&info, sizeof info);
  static_assert(sizeof info == 284, "OSVERSIONINFOEXW has its documented size");
  info.dwOSVersionInfoSize = sizeof info;
  if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info))) return std::nullopt;
  return OsVersion{info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber};
}

std::optional<std::int32_t> Win32System::userGeoId(int geoClass) {
  const auto getUserGeoId = ProcAs<GetUserGeoIDFn>(Kernel32Proc("GetUserGeoID"));
  if (getUserGeoId == nullptr) return std::nullopt;
  return static_cast<std::int32_t>(getUserGeoId(static_cast<GEOCLASS>(geoClass)));
}

bool Win32System::geoInfoA(std::int32_t geoId, int geoType, std::span<char> buffer,
                           std::uint16_t language) {
  const auto getGeoInfoA = ProcAs<GetGeoInfoAFn>(Kernel32Proc("GetGeoInfoA"));
  if (getGeoInfoA == nullptr) return false;
  getGeoInfoA(static_cast<GEOID>(geoId), static_cast<GEOTYPE>(geoType), buffer.data(),
              static_cast<int>(buffer.size()), language);
  return true;
}

std::u16string Win32System::ansiToWide(std::string_view text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int needed = MultiByteToWideChar(CP_ACP, 0, text.data(), length, nullptr, 0);
  if (needed <= 0) return {};
  std::u16string wide(static_cast<std::size_t>(needed), u'\0');
  const int written = MultiByteToWideChar(CP_ACP, 0, text.data(), length,
                                          reinterpret_cast<wchar_t*>(wide.data()), needed);
  wide.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
  return wide;
}

std::uint32_t Win32System::ansiCodePage() { return GetACP(); }
std::uint32_t Win32System::oemCodePage() { return GetOEMCP(); }

std::string Win32System::wideToAnsi(std::u16string_view text) {
  if (text.empty()) return {};
  const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
  const int length = static_cast<int>(text.size());
  const int needed = WideCharToMultiByte(CP_ACP, 0, wide, length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return {};
  std::string narrow(static_cast<std::size_t>(needed), '\0');
  const int written =
      WideCharToMultiByte(CP_ACP, 0, wide, length, narrow.data(), needed, nullptr, nullptr);
  narrow.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
  return narrow;
}

std::string Win32System::wideToAnsiNoBestFit(std::u16string_view text) {
  if (text.empty()) return {};
  const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
  const int length = static_cast<int>(text.size());
  DWORD flags = WC_NO_BEST_FIT_CHARS;
  const char* fallback = "?";
  int needed = WideCharToMultiByte(CP_ACP, flags, wide, length, nullptr, 0, fallback, nullptr);
  if (needed <= 0) {
    // A UTF-8 ANSI code page takes neither the flag nor a default character; it has no best fit.
    flags = 0;
    fallback = nullptr;
    needed = WideCharToMultiByte(CP_ACP, flags, wide, length, nullptr, 0, nullptr, nullptr);
  }
  if (needed <= 0) return std::string(text.size(), '?');
  std::string narrow(static_cast<std::size_t>(needed), '\0');
  const int written =
      WideCharToMultiByte(CP_ACP, flags, wide, length, narrow.data(), needed, fallback, nullptr);
  if (written <= 0) return std::string(text.size(), '?');
  narrow.resize(static_cast<std::size_t>(written));
  return narrow;
}

// A 32-bit process under WOW64 is shown SysWOW64 as its system directory, which lacks the native
// tools (diskpart.exe among them); Sysnative names the real one without switching redirection off.
std::u16string Win32System::systemDirectory() {
  if (RunsUnderWow64()) {
    std::u16string windows = windowsDirectory();
    if (windows.empty()) return {};
    if (windows.back() != u'\\') windows += u'\\';
    return windows + u"Sysnative";
  }
  return DirectoryFrom(GetSystemDirectoryW);
}

std::u16string Win32System::windowsDirectory() { return DirectoryFrom(GetWindowsDirectoryW); }

std::u16string Win32System::librarySystemDirectory() { return DirectoryFrom(GetSystemDirectoryW); }

}  // namespace dravik::platform::win32
