// Raw devices of the simulated machine: disk images in disks/, volumes through dosdevices/.
#pragma once

#include <memory>

#include "platform/host/machine.h"
#include "platform/ports.h"

namespace dravik::platform::host {

std::unique_ptr<Devices> MakeDevices(const Machine& machine);

}  // namespace dravik::platform::host
