// Dynamic libraries: a shared object at the path the machine resolves, under its Windows name.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>

#include <string>

#include "platform/host/host_ports.h"

namespace dravik::platform::host {

namespace {

class HostLibrary final : public DynamicLibrary {
 public:
  explicit HostLibrary(void* handle, std::string scratch = {}) : handle_(handle), scratch_(std::move(scratch)) {}
  ~HostLibrary() override {
    dlclose(handle_);
    if (scratch_.empty()) return;
    for (const char* name : {"/Velbrix.dll", "/Velbrix.cfg", "/Velbrix.loads"}) ::unlink((scratch_ + name).c_str());
    ::rmdir(scratch_.c_str());
  }
  HostLibrary(const HostLibrary&) = delete;
  HostLibrary& operator=(const HostLibrary&) = delete;

  void* symbol(const char* name) override { return name ? dlsym(handle_, name) : nullptr; }

 private:
  void* handle_;
  std::string scratch_;  // the private folder a stand-in was loaded from, removed after it
};

// The stand-in reads Velbrix.cfg beside itself: it is loaded through links in a private folder
// (made for this load only, 0700), one to it and one to the machine's Velbrix.cfg.
std::unique_ptr<DynamicLibrary> LoadStandIn(const std::string& standIn, const std::string& cfg) {
  char scratch[] = "/tmp/dravik-stand-in-XXXXXX";
  if (::mkdtemp(scratch) == nullptr) return nullptr;
  const std::string dir = scratch;
  void* handle = nullptr;
  if (::symlink(standIn.c_str(), (dir + "/Velbrix.dll").c_str()) == 0 &&
      ::symlink(cfg.c_str(), (dir + "/Velbrix.cfg").c_str()) == 0)
    handle = dlopen((dir + "/Velbrix.dll").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    for (const char* name : {"/Velbrix.dll", "/Velbrix.cfg", "/Velbrix.loads"}) ::unlink((dir + name).c_str());
    ::rmdir(dir.c_str());
    return nullptr;
  }
  return std::make_unique<HostLibrary>(handle, dir);
}

class HostLibraries final : public Libraries {
 public:
  explicit HostLibraries(const Machine& machine) : machine_(machine) {}

  std::unique_ptr<DynamicLibrary> load(const std::u16string& path) override {
    // Only a full path loads, as the library always names one; a bare name has no search here.
    const auto file = machine_.resolve(path);
    if (!file || file->find('/') == std::string::npos) return nullptr;
    if (const auto standIn = machine_.standInFor(*file))
      return LoadStandIn(*standIn, machine_.root() + "/system32/Velbrix.cfg");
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
