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

// Whether the devices port reads a file of this name as a virtual hard disk (".vhd", any case).
bool IsVhdName(std::string_view path);

// How the devices port reads the disk file at `path`: "raw image", "dynamic virtual hard disk"
// or "fixed virtual hard disk"; nothing, with the reason, for a .vhd that holds no valid disk.
std::optional<std::string> DiskFileKind(const std::string& path, std::string& why);

// Devices over any resolver, for tests that name their images directly.
std::unique_ptr<Devices> MakeDevices(DevicePathResolver resolve);

inline std::unique_ptr<Devices> MakeDevices(const Machine& machine) {
  return MakeDevices([machine](std::u16string_view path) { return machine.resolve(path); });
}

}  // namespace dravik::platform::host
