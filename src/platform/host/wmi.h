// WMI of the simulated machine: ROOT\WMI MSSmBios_RawSMBiosTables from smbios.bin, the
// ROOT\cimv2 classes from wmi.ini. Both files are read on every query, so a test may change
// them between calls.
//
// DRAVIK_WMI_FAIL makes steps fail, for tests: a comma-separated list of CoInitialize,
// CreateLocator, ConnectServer, SetProxyBlanket and ExecQuery (compared without regard to case).
#pragma once

#include <memory>

#include "platform/host/machine.h"
#include "platform/ports.h"

namespace dravik::platform::host {

std::unique_ptr<Wmi> MakeWmi(const Machine& machine);

}  // namespace dravik::platform::host
