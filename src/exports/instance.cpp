// The library object of the shipped library: one instance, built while the library loads.
#include "exports/instance.h"
#include "platform/native.h"

namespace dravik::exports {

namespace {
// Built among the static initialisers, so the trace switch is read when the library loads. An
// object of the namespace rather than a function's static: the guard of a function's static
// makes the C++ runtime create a lock that no FreeLibrary gives back.
Library g_library(platform::NativePlatform());
[[maybe_unused]] const bool g_loaded = [] {
  platform::StoreModuleHandle(platform::NativeInitialModule());
  return true;
}();
}  // namespace

Library& Instance() { return g_library; }

}  // namespace dravik::exports

namespace dravik::platform {
void StoreModuleHandle(std::uintptr_t module) { exports::Instance().setModule(module); }
}  // namespace dravik::platform
