// WMI of the simulated machine: ROOT\WMI MSSmBios_RawSMBiosTables from smbios.bin, ROOT\cimv2
// classes from wmi.ini.
#pragma once

#include <memory>

#include "platform/host/machine.h"
#include "platform/ports.h"

namespace dravik::platform::host {

std::unique_ptr<Wmi> MakeWmi(const Machine& machine);

}  // namespace dravik::platform::host
