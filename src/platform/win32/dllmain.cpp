// The entry point: it stores the module handle on every notification. When FreeLibrary unloads
// the library (not when the process ends) it also hands back the one allocation the C++ runtime
// makes at load and never frees itself.
#include <windows.h>

#include <cstdint>

#include "platform/native.h"

// libstdc++'s release of its emergency exception arena (meant for leak checkers).
namespace __gnu_cxx {
void __freeres() noexcept;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE hinstDLL, DWORD fdwReason, LPVOID lpvReserved) {
  dravik::platform::StoreModuleHandle(reinterpret_cast<std::uintptr_t>(hinstDLL));
  if (fdwReason == DLL_PROCESS_DETACH && lpvReserved == nullptr) __gnu_cxx::__freeres();
  return TRUE;
}
