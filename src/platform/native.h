// The ports of the build's own platform: Win32 in the Windows build, the simulated machine in
// the host build. Only the shipped library's entry points ask for them.
#pragma once

#include <cstdint>

#include "platform/ports.h"

namespace dravik::platform {

Platform NativePlatform();
// The module handle known before the entry point runs (the host build has no entry point).
std::uintptr_t NativeInitialModule();
// Where the Windows entry point hands the module handle on, on every notification. The shipped
// library's exports define it (src/exports/instance.cpp), so the adapter includes no exports.
void StoreModuleHandle(std::uintptr_t module);

}  // namespace dravik::platform
