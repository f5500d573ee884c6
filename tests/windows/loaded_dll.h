// Dravik.dll as the test programs load it: from beside the running program, freed at the end of
// the scope, so that what it reads at load (the trace switch) is read again by the next load.
#pragma once

#include <windows.h>

#include <string>

inline std::wstring DllPath() {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path(self);
  return path.substr(0, path.find_last_of(L'\\') + 1) + L"Dravik.dll";
}

class LoadedDll {
 public:
  LoadedDll() : module_(LoadLibraryW(DllPath().c_str())) {}
  LoadedDll(const LoadedDll&) = delete;
  LoadedDll& operator=(const LoadedDll&) = delete;
  ~LoadedDll() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  HMODULE module() const { return module_; }
  bool loaded() const { return module_ != nullptr; }

  // The export by its name; null when the library does not export it.
  template <class Fn>
  Fn* get(const char* name) const {
    FARPROC proc = GetProcAddress(module_, name);
    return reinterpret_cast<Fn*>(reinterpret_cast<void (*)()>(proc));
  }

 private:
  HMODULE module_;
};
