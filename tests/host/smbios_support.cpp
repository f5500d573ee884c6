#include "smbios_support.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "platform/host/devices.h"
#include "platform/host/host_ports.h"
#include "platform/host/wmi.h"

namespace dravik::hosttest {

namespace {

std::string Quote(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Standard output of a shell command; `status` gets its exit status.
std::string Capture(const std::string& command, int& status) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    status = -1;
    return out;
  }
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int raw = pclose(pipe);
  status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}

std::string DmidecodeTool() {
  if (access("/usr/sbin/dmidecode", X_OK) == 0) return "/usr/sbin/dmidecode";
  int status = 0;
  std::string found = Capture("command -v dmidecode", status);
  while (!found.empty() && found.back() == '\n') found.pop_back();
  return found;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// "Handle 0x0001, DMI type 1, 27 bytes": the type; nothing for any other line.
std::optional<std::uint8_t> HandleType(const std::string& line) {
  if (!StartsWith(line, "Handle ")) return std::nullopt;
  const std::size_t at = line.find("DMI type ");
  if (at == std::string::npos) return std::nullopt;
  return static_cast<std::uint8_t>(std::stoi(line.substr(at + 9)));
}

std::vector<std::uint8_t> HexBytes(const std::string& line) {
  std::vector<std::uint8_t> bytes;
  std::istringstream in(line);
  for (std::string word; in >> word;) bytes.push_back(static_cast<std::uint8_t>(std::stoul(word, nullptr, 16)));
  return bytes;
}

}  // namespace

const DecodedStructure* Decoded::first(std::uint8_t type) const {
  for (const auto& s : structures)
    if (s.type == type) return &s;
  ADD_FAILURE() << "dmidecode shows no structure of type " << int{type};
  return nullptr;
}

Decoded Dmidecode(const std::string& dumpFile) {
  Decoded decoded;
  const std::string tool = DmidecodeTool();
  if (tool.empty()) {
    ADD_FAILURE() << "dmidecode is not installed (scripts/setup-deps installs it)";
    return decoded;
  }
  int status = 0;
  const std::string text = Capture(tool + " --from-dump " + Quote(dumpFile) + " 2>&1", status);
  EXPECT_EQ(status, 0) << text;
  for (const auto& line : Lines(text)) {
    if (StartsWith(line, "SMBIOS ") && line.find(" present.") != std::string::npos) {
      decoded.version = line.substr(7, line.find(" present.") - 7);
    } else if (const auto type = HandleType(line)) {
      decoded.structures.push_back({*type, {}, {}, {}});
    } else if (!decoded.structures.empty() && StartsWith(line, "\t") && !StartsWith(line, "\t\t")) {
      const std::size_t colon = line.find(": ");
      if (colon == std::string::npos) continue;
      auto& s = decoded.structures.back();
      s.fields.emplace(line.substr(1, colon - 1), line.substr(colon + 2));
      s.lines.push_back(line.substr(1));
    }
  }
  const std::string raw = Capture(tool + " --from-dump " + Quote(dumpFile) + " -u 2>&1", status);
  EXPECT_EQ(status, 0) << raw;
  std::size_t index = 0;
  bool inData = false;
  for (const auto& line : Lines(raw)) {
    if (HandleType(line)) {
      ++index;
      inData = false;
    } else if (line == "\tHeader and Data:") {
      inData = true;
    } else if (StartsWith(line, "\t") && !StartsWith(line, "\t\t")) {
      inData = false;  // "Strings:"
    } else if (inData && index >= 1 && index <= decoded.structures.size()) {
      const auto bytes = HexBytes(line);
      auto& target = decoded.structures[index - 1].raw;
      target.insert(target.end(), bytes.begin(), bytes.end());
    }
  }
  EXPECT_EQ(index, decoded.structures.size()) << "the decoded and the -u listings differ";
  return decoded;
}

std::map<std::string, std::string> Dravik(const MachineDir& machine, const std::string& exportName,
                                          const std::string& environment) {
  const std::string command = environment + " " + Quote(std::string(DRAVIK_BIN_DIR) + "/dravik") +
                              " --machine " + Quote(machine.root()) + " " + exportName;
  int status = 0;
  const std::string out = Capture(command, status);
  EXPECT_EQ(status, 0) << command << "\n" << out;
  std::map<std::string, std::string> answers;
  for (const auto& line : Lines(out)) {
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos) answers.emplace(line.substr(0, equals), line.substr(equals + 1));
  }
  return answers;
}

struct HostLibrary::Ports {
  explicit Ports(const platform::host::Machine& m)
      : devices(platform::host::MakeDevices(m)),
        files(platform::host::MakeFiles(m)),
        processes(platform::host::MakeProcesses(m)),
        registry(platform::host::MakeRegistry(m)),
        debugger(platform::host::MakeDebugger(m)),
        wmi(platform::host::MakeWmi(m)),
        system(platform::host::MakeSystem(m, *registry)),
        profiles(platform::host::MakeProfiles(m)),
        libraries(platform::host::MakeLibraries(m)) {}
  std::unique_ptr<platform::Devices> devices;
  std::unique_ptr<platform::Files> files;
  std::unique_ptr<platform::Processes> processes;
  std::unique_ptr<platform::Registry> registry;
  std::unique_ptr<platform::Debugger> debugger;
  std::unique_ptr<platform::Wmi> wmi;
  std::unique_ptr<platform::System> system;
  std::unique_ptr<platform::Profiles> profiles;
  std::unique_ptr<platform::Libraries> libraries;
};

HostLibrary::HostLibrary(const MachineDir& dir)
    : machine_(dir.root()), ports_(std::make_unique<Ports>(machine_)) {
  lib_ = std::make_unique<Library>(platform::Platform{
      *ports_->devices, *ports_->files, *ports_->processes, *ports_->registry, *ports_->debugger,
      *ports_->wmi, *ports_->system, *ports_->profiles, *ports_->libraries});
}

HostLibrary::~HostLibrary() = default;

}  // namespace dravik::hosttest
