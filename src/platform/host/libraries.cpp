// Dynamic libraries: a shared object at the path the machine resolves, under its Windows name.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/encoding.h"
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
    const auto file = IsBareName(path) ? Search(path) : machine_.resolve(path);
    if (!file || file->find('/') == std::string::npos) return nullptr;
    void* handle = dlopen(file->c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return nullptr;
    return std::make_unique<HostLibrary>(handle);
  }

 private:
  static bool IsBareName(std::u16string_view path) {
    return path.find_first_of(u"\\/:") == std::u16string_view::npos;
  }

  // A bare name is looked for beside the library itself (where the vendor's library lies, as
  // beside Dravik.dll), then beside the host program, then in the system directory; never in
  // dlopen's own search path.
  std::optional<std::string> Search(const std::u16string& name) const {
    static const char kAnchor = 0;
    std::vector<std::string> dirs;
    const std::string module = ModuleFilePath(reinterpret_cast<std::uintptr_t>(&kAnchor));
    if (!module.empty()) dirs.push_back(module.substr(0, module.rfind('/')));
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    if (n > 0) {
      const std::string program(exe, static_cast<std::size_t>(n));
      dirs.push_back(program.substr(0, program.rfind('/')));
    }
    for (const auto& dir : dirs) {
      const auto file = machine_.resolve(Utf8ToWide(dir) + u"\\" + name);
      if (file && access(file->c_str(), F_OK) == 0) return file;
    }
    const auto system = machine_.resolve(std::u16string(kSystemDirectory) + u"\\" + name);
    if (system && access(system->c_str(), F_OK) == 0) return system;
    return std::nullopt;
  }


  const Machine& machine_;
};

}  // namespace

std::unique_ptr<Libraries> MakeLibraries(const Machine& machine) {
  return std::make_unique<HostLibraries>(machine);
}

}  // namespace dravik::platform::host
