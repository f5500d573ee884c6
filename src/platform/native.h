// The ports of the build's own platform: Win32 in the Windows build, the simulated machine in
// the host build. Only the shipped library's entry points ask for them.
#pragma once

#include <cstdint>

#include "platform/ports.h"

namespace dravik::platform {

Platform NativePlatform();
// The module handle known before the entry point runs (the host build has no entry point).
std::uintptr_t NativeInitialModule();

}  // namespace dravik::platform
