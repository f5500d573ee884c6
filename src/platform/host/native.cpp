// The ports of the shipped host library, built once over the machine that DRAVIK_MACHINE names
// when the library loads.
#include "platform/native.h"

#include "platform/host/devices.h"
#include "platform/host/host_ports.h"
#include "platform/host/wmi.h"

namespace dravik::platform {

namespace {

struct HostPlatform {
  host::Machine machine = host::Machine::FromEnvironment();
  std::unique_ptr<Devices> devices = host::MakeDevices(machine);
  std::unique_ptr<Files> files = host::MakeFiles(machine);
  std::unique_ptr<Processes> processes = host::MakeProcesses(machine);
  std::unique_ptr<Registry> registry = host::MakeRegistry(machine);
  std::unique_ptr<Debugger> debugger = host::MakeDebugger(machine);
  std::unique_ptr<Wmi> wmi = host::MakeWmi(machine);
  std::unique_ptr<System> system = host::MakeSystem(machine, *registry);
  std::unique_ptr<Profiles> profiles = host::MakeProfiles(machine);
  std::unique_ptr<Libraries> libraries = host::MakeLibraries(machine);
};

// An address inside this shared object: the module handle of the host build.
const char kModuleAnchor = 0;

}  // namespace

Platform NativePlatform() {
  static HostPlatform host;
  return Platform{*host.devices, *host.files,   *host.processes, *host.registry,  *host.debugger,
                  *host.wmi,     *host.system,  *host.profiles,  *host.libraries};
}

std::uintptr_t NativeInitialModule() { return reinterpret_cast<std::uintptr_t>(&kModuleAnchor); }

}  // namespace dravik::platform
