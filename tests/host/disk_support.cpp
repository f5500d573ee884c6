#include "disk_support.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

namespace dravik::hosttest {

namespace fs = std::filesystem;

std::string Tool(const std::string& name) {
  std::vector<std::string> dirs;
  if (const char* path = std::getenv("PATH")) {
    std::stringstream s(path);
    for (std::string d; std::getline(s, d, ':');)
      if (!d.empty()) dirs.push_back(d);
  }
  for (const char* d : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"}) dirs.emplace_back(d);
  for (const auto& d : dirs) {
    const fs::path candidate = fs::path(d) / name;
    if (fs::exists(candidate)) return candidate.string();
  }
  ADD_FAILURE() << name << " is missing: run scripts/setup-deps";
  return name;
}

int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::uint8_t> ReadBytes(const fs::path& path, std::size_t count, std::uint64_t offset) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  std::vector<std::uint8_t> bytes(count);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

ScratchDir::ScratchDir() {
  std::string templ = (fs::temp_directory_path() / "dravik-disk-XXXXXX").string();
  if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path = templ;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  fs::remove_all(path, ec);
}

void MakeDisk(const fs::path& image, int mebibytes, const std::string& script) {
  const std::string sfdisk = Tool("sfdisk");
  fs::remove(image);
  std::ofstream(image, std::ios::binary).close();
  fs::resize_file(image, static_cast<std::uintmax_t>(mebibytes) << 20);
  const fs::path scriptFile = image.string() + ".sfdisk";
  std::ofstream(scriptFile) << script;
  ASSERT_EQ(Shell(sfdisk + " -q --no-reread --no-tell-kernel '" + image.string() + "' < '" +
                  scriptFile.string() + "' >/dev/null"),
            0)
      << script;
}

std::vector<DumpedPartition> DumpDisk(const fs::path& image) {
  const fs::path out = image.string() + ".dump";
  EXPECT_EQ(Shell(Tool("sfdisk") + " -d '" + image.string() + "' > '" + out.string() + "'"), 0);
  std::vector<DumpedPartition> parts;
  std::stringstream lines(ReadText(out));
  const std::regex row(R"(^.*?(\d+) : start=\s*(\d+), size=\s*(\d+), type=([0-9a-f]+)(, bootable)?.*$)");
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (!std::regex_match(line, m, row)) continue;
    parts.push_back({std::stoi(m[1]), std::stoull(m[2]), std::stoull(m[3]),
                     std::stoi(m[4], nullptr, 16), m[5].matched});
  }
  return parts;
}

HostDiskLibrary::HostDiskLibrary(fs::path image) {
  machine.createKey(platform::Hive::LocalMachine, u"Software\\Vennor\\Lumaset");
  devices = platform::host::MakeDevices(
      [image](std::u16string_view path) -> std::optional<std::string> {
        if (testing::Fold(path) == u"\\\\.\\physicaldrive0") return image.string();
        return std::nullopt;
      });
  platform::Platform ports = machine.ports();
  lib = std::make_unique<Library>(platform::Platform{*devices, ports.files, ports.processes,
                                                     ports.registry, ports.debugger, ports.wmi,
                                                     ports.system, ports.profiles, ports.libraries});
}

SmallVolume::SmallVolume(const std::filesystem::path& dir, int kibibytes) : dir_(dir) {
  std::filesystem::create_directories(dir);
  if (geteuid() != 0) return;
  mounted_ = Shell("mount -t tmpfs -o size=" + std::to_string(kibibytes) + "k tmpfs '" + dir.string() +
                   "' 2>/dev/null") == 0;
}

SmallVolume::~SmallVolume() {
  if (mounted_) static_cast<void>(Shell("umount '" + dir_.string() + "'"));
}

void SmallVolume::fill(const std::string& name) const {
  std::ofstream out(dir_ / name, std::ios::binary);
  const std::string block(4096, 'f');
  while (out.write(block.data(), static_cast<std::streamsize>(block.size()))) out.flush();
  // A block's worth may still fit in smaller pieces.
  out.clear();
  for (int i = 0; i < 4096 && out.put('f'); ++i) out.flush();
}

}  // namespace dravik::hosttest
