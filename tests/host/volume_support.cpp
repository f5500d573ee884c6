#include "volume_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "disk_support.h"
#include "platform/host/devices.h"
#include "platform/host/host_ports.h"

namespace dravik::hosttest {

namespace fs = std::filesystem;
using hosttest::Shell;
using hosttest::Tool;

namespace {

std::string MakeVolume(bool withSettings) {
  static hosttest::ScratchDir scratch;
  const fs::path volume = scratch.path / (withSettings ? "settings.ntfs" : "plain.ntfs");
  std::ofstream(volume, std::ios::binary).close();
  fs::resize_file(volume, 4u << 20);
  EXPECT_EQ(Shell(Tool("mkntfs") + " -q -F -Q -s 512 -c 4096 '" + volume.string() + "' >/dev/null 2>&1"), 0);
  if (withSettings) {
    const fs::path ini = scratch.path / "znkxd.ini";
    std::ofstream(ini, std::ios::binary) << kSettings;
    EXPECT_EQ(Shell(Tool("ntfscp") + " -q -f '" + volume.string() + "' '" + ini.string() + "' znkxd.ini"), 0);
    const fs::path back = scratch.path / "back.ini";
    EXPECT_EQ(Shell(Tool("ntfscat") + " '" + volume.string() + "' znkxd.ini > '" + back.string() + "'"), 0);
    EXPECT_EQ(hosttest::ReadText(back), kSettings) << "ntfscat reads the file back";
  }
  return volume.string();
}

void CopyInto(const std::string& image, const std::string& volume, std::uint64_t startSector) {
  std::ifstream in(volume, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  std::fstream out(image, std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(static_cast<std::streamoff>(startSector * 512));
  const std::string b = bytes.str();
  out.write(b.data(), static_cast<std::streamsize>(b.size()));
}

void SetEnv(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }

}  // namespace

const std::string& NtfsVolume(bool withSettings) {
  static const std::string plain = MakeVolume(false);
  static const std::string settings = MakeVolume(true);
  return withSettings ? settings : plain;
}

struct VolumeMachine::Ports {
  explicit Ports(const platform::host::Machine& m, testing::FakePlatform& f)
      : fakePorts(f.ports()),
        devices(platform::host::MakeDevices(m)),
        files(platform::host::MakeFiles(m)),
        processes(platform::host::MakeProcesses(m)),
        system(platform::host::MakeSystem(m, fakePorts.registry)) {}
  platform::Platform fakePorts;
  std::unique_ptr<platform::Devices> devices;
  std::unique_ptr<platform::Files> files;
  std::unique_ptr<platform::Processes> processes;
  std::unique_ptr<platform::System> system;
  platform::Platform all() {
    return {*devices, *files, *processes, fakePorts.registry, fakePorts.debugger,
            fakePorts.wmi, *system, fakePorts.profiles, fakePorts.libraries};
  }
};

VolumeMachine::VolumeMachine() : machine_(dir.root()) {
  for (const char* program : {"Chkdsk.exe", "format.com", "Diskpart.exe"})
    dir.link("system32/" + std::string(program), std::string(DRAVIK_STAND_IN_DIR) + "/" + program);
  dir.makeDirectory("module");
  fs::create_symlink(std::string(DRAVIK_BIN_DIR) + "/Letrim.exe", dir.path("module/Letrim.exe"));
  SetEnv("DRAVIK_MACHINE", dir.root());
  SetEnv("DRAVIK_STANDIN_LOG", logPath());
  SetEnv("DRAVIK_MODULE_DIR", dir.path("module"));
  SetEnv("DRAVIK_TIME_SCALE", "0.001");  // 20 ms wait windows, a 15 ms settling sleep
  fakes.createKey(platform::Hive::LocalMachine, u"Software\\Vennor\\Lumaset");
  ports_ = std::make_unique<Ports>(machine_, fakes);
  lib = std::make_unique<Library>(ports_->all());
}

VolumeMachine::~VolumeMachine() {
  lib.reset();
  ports_.reset();
  for (const char* name : {"DRAVIK_MACHINE", "DRAVIK_STANDIN_LOG", "DRAVIK_MODULE_DIR",
                           "DRAVIK_TIME_SCALE", "DRAVIK_DISKPART_RUN_MS"})
    unsetenv(name);
}

platform::Platform VolumeMachine::ports() { return ports_->all(); }

void VolumeMachine::makeDisk(const std::vector<Slot>& slots, const std::string& label) {
  std::string script = "label: " + label + "\n";
  for (const auto& s : slots) script += s.sfdisk + "\n";
  const std::string image = dir.path("disks/PhysicalDrive0");
  hosttest::MakeDisk(image, 40, script);
  for (const auto& s : slots) {
    if (s.volume == Slot::None) continue;
    const auto at = s.sfdisk.find("start=");
    CopyInto(image, NtfsVolume(s.volume == Slot::Settings), std::stoull(s.sfdisk.substr(at + 6)));
  }
}

void VolumeMachine::bindLetter(char letter, int partition) {
  const std::string folder = "volumes/harddisk0/partition" + std::to_string(partition);
  dir.makeDirectory(folder);
  dir.link("dosdevices/" + std::string(1, letter) + ":", "../" + folder);
}

std::vector<std::string> VolumeMachine::log() const {
  std::vector<std::string> lines;
  std::stringstream text(dir.read("standins.log"));
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

}  // namespace dravik::hosttest
