// Shared pieces of the volume host tests: NTFS volumes made by mkntfs (the settings file put in
// by ntfscp), disk images laid out by sfdisk with those volumes in their partitions, and a
// library object over a simulated machine whose devices, files, processes and system are the
// host build's own (the registry and the debugger are the fake's, so traces can be read).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "base/library.h"
#include "machine_dir.h"
#include "platform/host/machine.h"

namespace dravik::hosttest {

inline constexpr char kSettings[] = "[XPE]\r\nVersion=1\r\n";

// A 4 MiB NTFS volume, with "znkxd.ini" in its root directory or without; made once.
const std::string& NtfsVolume(bool withSettings);

// One partition of a test disk: its sfdisk line, and the volume copied to its start (none for
// an extended container or a partition left unformatted).
struct Slot {
  std::string sfdisk;  // "3: start=18432, size=8192, type=7"
  enum Volume { None, Plain, Settings } volume = None;
};

// A machine with the stand-ins in system32/, Letrim.exe in its module folder and the
// environment the stand-ins and the host ports read (DRAVIK_MACHINE, DRAVIK_STANDIN_LOG,
// DRAVIK_MODULE_DIR, DRAVIK_TIME_SCALE), put back when the object goes.
class VolumeMachine {
 public:
  VolumeMachine();
  ~VolumeMachine();
  VolumeMachine(const VolumeMachine&) = delete;
  VolumeMachine& operator=(const VolumeMachine&) = delete;

  // disks/PhysicalDrive0: a 40 MiB disk with these partitions ("dos": an MBR, "gpt": a GPT).
  void makeDisk(const std::vector<Slot>& slots, const std::string& label = "dos");
  // dosdevices/<letter>: -> ../volumes/harddisk0/partition<n>, the folder made.
  void bindLetter(char letter, int partition);

  testing::MachineDir dir;
  testing::FakePlatform fakes;  // registry and debugger
  std::unique_ptr<Library> lib;
  // The ports `lib` was made from, for a library over a port of the test's own.
  platform::Platform ports();

  // The stand-ins' log, line by line.
  std::vector<std::string> log() const;
  std::string logPath() const { return dir.path("standins.log"); }

 private:
  platform::host::Machine machine_;
  struct Ports;
  std::unique_ptr<Ports> ports_;
};

}  // namespace dravik::hosttest
