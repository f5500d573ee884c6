// Dynamic libraries, loaded for one use and freed by the owner's destructor.
#include "platform/win32/adapters.h"
#include "platform/win32/wide.h"

namespace dravik::platform::win32 {

namespace {

class Win32Library final : public DynamicLibrary {
 public:
  explicit Win32Library(HMODULE module) : module_(module) {}
  Win32Library(const Win32Library&) = delete;
  Win32Library& operator=(const Win32Library&) = delete;
  ~Win32Library() override { FreeLibrary(module_); }

  void* symbol(const char* name) override {
    return reinterpret_cast<void*>(GetProcAddress(module_, name));
  }

 private:
  HMODULE module_;
};

}  // namespace

std::unique_ptr<DynamicLibrary> Win32Libraries::load(const std::u16string& path) {
  HMODULE module = LoadLibraryW(Wide(path));
  if (module == nullptr) return nullptr;
  return std::make_unique<Win32Library>(module);
}

}  // namespace dravik::platform::win32
