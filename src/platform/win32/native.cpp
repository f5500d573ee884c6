// The Win32 ports of the shipped library, alive for the whole process.
#include "platform/native.h"
#include "platform/win32/adapters.h"

namespace dravik::platform {

namespace {
// Constant-initialised: ready before any static initialiser of another file asks for them, and
// without the guard of a function's static (a lock the runtime never gives back at unload).
constinit win32::Win32Devices g_devices;
constinit win32::Win32Files g_files;
constinit win32::Win32Processes g_processes;
constinit win32::Win32Registry g_registry;
constinit win32::Win32Debugger g_debugger;
constinit win32::Win32Wmi g_wmi;
constinit win32::Win32System g_system;
constinit win32::Win32Profiles g_profiles;
constinit win32::Win32Libraries g_libraries;
}  // namespace

Platform NativePlatform() {
  return Platform{g_devices, g_files,   g_processes, g_registry, g_debugger,
                  g_wmi,     g_system,  g_profiles,  g_libraries};
}

// DllMain stores the real handle; nothing is known before it runs.
std::uintptr_t NativeInitialModule() { return 0; }

}  // namespace dravik::platform
