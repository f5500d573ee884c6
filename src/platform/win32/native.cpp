// The Win32 ports of the shipped library, alive for the whole process.
#include "platform/native.h"
#include "platform/win32/adapters.h"

namespace dravik::platform {

Platform NativePlatform() {
  static win32::Win32Devices devices;
  static win32::Win32Files files;
  static win32::Win32Processes processes;
  static win32::Win32Registry registry;
  static win32::Win32Debugger debugger;
  static win32::Win32Wmi wmi;
  static win32::Win32System system;
  static win32::Win32Profiles profiles;
  static win32::Win32Libraries libraries;
  return Platform{devices, files, processes, registry, debugger, wmi, system, profiles, libraries};
}

// DllMain stores the real handle; nothing is known before it runs.
std::uintptr_t NativeInitialModule() { return 0; }

}  // namespace dravik::platform
