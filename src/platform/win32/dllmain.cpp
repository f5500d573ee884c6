// The entry point: it stores the module handle on every notification and does nothing else.
#include <windows.h>

#include <cstdint>

#include "exports/instance.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE hinstDLL, DWORD fdwReason, LPVOID lpvReserved) {
  (void)fdwReason;
  (void)lpvReserved;
  dravik::exports::StoreModuleHandle(reinterpret_cast<std::uintptr_t>(hinstDLL));
  return TRUE;
}
