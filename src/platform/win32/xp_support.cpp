// Keeps the statically linked runtime loadable on Windows XP. The thread library that the
// posix-thread toolchain links in imports GetTickCount64, which XP's KERNEL32 lacks, so the
// loader would refuse the whole module. This object defines that import slot itself (objects are
// resolved before the import libraries), and the function behind it finds the real one at run
// time, falling back to GetTickCount where it is missing.
#include <windows.h>

namespace {

using TickCount64Fn = ULONGLONG(WINAPI*)();

ULONGLONG WINAPI TickCount64() {
  HMODULE kernel = GetModuleHandleW(L"KERNEL32");
  FARPROC proc = kernel == nullptr ? nullptr : GetProcAddress(kernel, "GetTickCount64");
  if (proc != nullptr) return reinterpret_cast<TickCount64Fn>(reinterpret_cast<void (*)()>(proc))();
  // XP: the 32-bit count wraps after 49.7 days; the runtime uses it only for relative time-outs.
  return GetTickCount();
}

}  // namespace

extern "C" {
// The import slot's own name, as the runtime's object refers to it.
extern TickCount64Fn dravik_imp_GetTickCount64 __asm__("__imp__GetTickCount64@0");
TickCount64Fn dravik_imp_GetTickCount64 = TickCount64;
}
