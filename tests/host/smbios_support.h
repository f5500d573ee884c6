// Shared pieces of the SMBIOS host tests: dmidecode's reading of a dump file, the dravik
// command's answers on a machine directory, and a library object over the host build's own
// ports for that directory.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/library.h"
#include "machine_dir.h"
#include "platform/host/machine.h"

namespace dravik::hosttest {

using testing::MachineDir;

// One structure as `dmidecode --from-dump FILE` decodes it: its "Name: value" lines, and the
// formatted area's bytes as `-u` shows them.
struct DecodedStructure {
  std::uint8_t type = 0;
  std::map<std::string, std::string> fields;  // the first line of each name
  std::vector<std::string> lines;             // every "Name: value" line, in order
  std::vector<std::uint8_t> raw;
};

struct Decoded {
  std::string version;  // "2.4", "3.1.0": what "SMBIOS x present." says
  std::vector<DecodedStructure> structures;
  // The first structure of a type; the test fails when dmidecode shows none.
  const DecodedStructure* first(std::uint8_t type) const;
};

// Runs dmidecode (/usr/sbin/dmidecode, or on PATH) twice on the dump file: decoded and -u.
// Fails the test when dmidecode is missing or does not read the file.
Decoded Dmidecode(const std::string& dumpFile);

// `dravik --machine DIR EXPORT`: every "name=value" line of its output ("result", then the
// out-parameters). `environment` is prefixed to the command line ("DRAVIK_WMI_FAIL=... ").
std::map<std::string, std::string> Dravik(const MachineDir& machine, const std::string& exportName,
                                          const std::string& environment = "");

// A library object over the host build's ports for the machine directory, as libdravik.so
// builds it for DRAVIK_MACHINE.
class HostLibrary {
 public:
  explicit HostLibrary(const MachineDir& dir);
  ~HostLibrary();
  Library& lib() { return *lib_; }

 private:
  struct Ports;
  platform::host::Machine machine_;
  std::unique_ptr<Ports> ports_;
  std::unique_ptr<Library> lib_;
};

}  // namespace dravik::hosttest
