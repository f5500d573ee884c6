// What the statically linked C++ runtime takes at load and never gives back, given back when the
// library is unloaded, so that a set-up program may load and free it any number of times.
//
// The DWARF unwinder (libgcc) creates a lock, one semaphore, when the module's unwind tables are
// registered at load, and never closes it, not even when they are deregistered at unload. The
// link (cmake/windows.cmake) routes the registration, the deregistration and the module's calls
// of CreateSemaphoreW through the functions below: they note the semaphore made during the
// registration and close it once the deregistration, the unwinder's last use of it, is done.
#include <windows.h>

namespace {

using CreateSemaphoreWFn = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, LONG, LONG, LPCWSTR);

bool g_registering = false;
HANDLE g_unwinderLock = nullptr;

}  // namespace

extern "C" {

// The import slot itself, and the one the module's calls now go through.
extern CreateSemaphoreWFn g_realCreateSemaphoreW asm("___real__imp__CreateSemaphoreW@16");
extern CreateSemaphoreWFn g_noticedCreateSemaphoreW asm("___wrap__imp__CreateSemaphoreW@16");

void __real___register_frame_info(const void* begin, void* object);
void* __real___deregister_frame_info(const void* begin);

void __wrap___register_frame_info(const void* begin, void* object) {
  g_registering = true;
  __real___register_frame_info(begin, object);
  g_registering = false;
}

void* __wrap___deregister_frame_info(const void* begin) {
  void* object = __real___deregister_frame_info(begin);
  if (g_unwinderLock != nullptr) {
    CloseHandle(g_unwinderLock);
    g_unwinderLock = nullptr;
  }
  return object;
}

}  // extern "C"

namespace {

HANDLE WINAPI NoticedCreateSemaphoreW(LPSECURITY_ATTRIBUTES attributes, LONG initial, LONG maximum,
                                      LPCWSTR name) {
  const HANDLE semaphore = g_realCreateSemaphoreW(attributes, initial, maximum, name);
  if (g_registering && g_unwinderLock == nullptr) g_unwinderLock = semaphore;
  return semaphore;
}

}  // namespace

CreateSemaphoreWFn g_noticedCreateSemaphoreW = &NoticedCreateSemaphoreW;
