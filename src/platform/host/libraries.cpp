// Dynamic libraries: a shared object at the path the machine resolves, under its Windows name.
#include <dlfcn.h>

#include <string>

#include "platform/host/host_ports.h"

namespace dravik::platform::host {

namespace {

class HostLibrary final : public DynamicLibrary {
 public:
  explicit HostLibrary(void* handle) : handle_(handle) {}
  ~HostLibrary() override { dlclose(handle_); }
  HostLibrary(const HostLibrary&) = delete;
  HostLibrary& operator=(const HostLibrary&) = delete;

  void* symbol(const char* name) override { return name ? dlsym(handle_, name) : nullptr; }

 private:
  void* handle_;
};

class HostLibraries final : public Libraries {
 public:
  explicit HostLibraries(const Machine& machine) : machine_(machine) {}

  std::unique_ptr<DynamicLibrary> load(const std::u16string& path) override {
    // Only a full path loads, as the library always names one; a bare name has no search here.
    const auto file = machine_.resolve(path);
    if (!file || file->find('/') == std::string::npos) return nullptr;
    void* handle = dlopen(file->c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return nullptr;
    return std::make_unique<HostLibrary>(handle);
  }

 private:
  const Machine& machine_;
};

}  // namespace

std::unique_ptr<Libraries> MakeLibraries(const Machine& machine) {
  return std::make_unique<HostLibraries>(machine);
}

}  // namespace dravik::platform::host
