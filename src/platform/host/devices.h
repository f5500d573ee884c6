// Raw devices of the simulated machine: disk images in disks/, volumes through dosdevices/.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/host/machine.h"
#include "platform/ports.h"

namespace dravik::platform::host {

// The POSIX path a device name (\\.\PhysicalDriveN, \\.\X:) opens; nothing for no device.
using DevicePathResolver = std::function<std::optional<std::string>(std::u16string_view)>;

// Devices over any resolver, for tests that name their images directly.
std::unique_ptr<Devices> MakeDevices(DevicePathResolver resolve);

inline std::unique_ptr<Devices> MakeDevices(const Machine& machine) {
  return MakeDevices([machine](std::u16string_view path) { return machine.resolve(path); });
}

}  // namespace dravik::platform::host
