// The entry point: it stores the module handle on every notification and does nothing else.
#include <windows.h>

#include <cstdint>

#include "platform/native.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE hinstDLL, DWORD fdwReason, LPVOID lpvReserved) {
  (void)fdwReason;
  (void)lpvReserved;
  dravik::platform::StoreModuleHandle(reinterpret_cast<std::uintptr_t>(hinstDLL));
  return TRUE;
}
