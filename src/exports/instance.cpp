// The library object of the shipped library: one instance, built while the library loads.
#include "exports/instance.h"
#include "platform/native.h"

namespace dravik::exports {

Library& Instance() {
  static Library library(platform::NativePlatform());
  return library;
}

namespace {
// Built among the static initialisers, so the trace switch is read when the library loads.
[[maybe_unused]] const bool g_loaded = [] {
  platform::StoreModuleHandle(platform::NativeInitialModule());
  return true;
}();
}  // namespace

}  // namespace dravik::exports

namespace dravik::platform {
void StoreModuleHandle(std::uintptr_t module) { exports::Instance().setModule(module); }
}  // namespace dravik::platform
