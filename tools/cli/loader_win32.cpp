#include <windows.h>

#include <string>

#include "loader.h"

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
    error = "cannot load Dravik.dll (error " + std::to_string(GetLastError()) + ")";
    return nullptr;
  }
  return std::make_unique<Win32Loader>(module);
}

void SelectMachine(const std::string&) {}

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

std::string LastErrorText() {
  const DWORD code = GetLastError();
  return std::to_string(code);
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

}  // namespace dravik::cli
