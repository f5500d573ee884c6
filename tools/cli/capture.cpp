// dravik capture DIR: what the library reads on this machine, written into DIR as a machine
// folder that the host build replays (`dravik --machine DIR ...`). The machine is only read,
// through the library's own ports; DIR is written with plain file I/O, since it lies on the
// support engineer's disk, not on the machine under capture. Disk 0 becomes a sparse file of
// the disk's size that holds only the sectors the library read.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "base/library.h"
#include "capture/capture.h"
#include "commands.h"
#include "loader.h"
#include "platform/native.h"
#include "utf.h"

namespace dravik::cli {

namespace {

namespace fs = std::filesystem;

// Each platform's own (Unix/capture.inc, Windows/capture.inc).
std::tm UtcTime(std::time_t time);
// Where the capture was made, for the manifest.
std::string Source(Library& lib);
// On NTFS a file is sparse only when asked; elsewhere a file grown by setting its size is.
void MarkSparse(const fs::path& path);

fs::path PathOf(const std::string& utf8) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string UtcNow() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  const std::tm utc = UtcTime(now);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// Empty when the file was written whole, else the system's reason.
std::string WriteFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  errno = 0;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (out) return {};
  return errno != 0 ? std::strerror(errno) : "the write failed";
}

bool WriteDisk(const fs::path& path, const capture::MachineCapture& c) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  { std::ofstream create(path, std::ios::binary | std::ios::trunc); }
  MarkSparse(path);
  const std::uint64_t size = c.diskSize.value_or(c.disk.end());
  fs::resize_file(path, size, ec);
  if (ec) return false;
  std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
  for (const auto& [offset, bytes] : c.disk.ranges()) {
    out.seekp(static_cast<std::streamoff>(offset));
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

int RunCapture(const std::vector<std::string>& args, const char* version) {
  if (args.size() != 1) {
    std::fprintf(stderr, "dravik: capture takes one argument, the folder to write (see dravik --help)\n");
    return 2;
  }
  const fs::path dir = PathOf(args[0]);
  std::error_code ec;
  if (fs::exists(dir, ec) && (!fs::is_directory(dir, ec) || !fs::is_empty(dir, ec))) {
    std::fprintf(stderr, "dravik: %s exists and is not an empty folder; capture writes a new one\n",
                 args[0].c_str());
    return 2;
  }
  if (!fs::create_directories(dir, ec) && ec) {
    std::fprintf(stderr, "dravik: cannot make the folder %s: %s\n", args[0].c_str(), ec.message().c_str());
    return 1;
  }

  if (!HasAdministratorRights())
    std::fprintf(stderr, "dravik: this process lacks administrator rights; disk 0 will not open\n");
  Library lib(platform::NativePlatform());
  lib.setModule(platform::NativeInitialModule());
  const capture::MachineCapture c = capture::CaptureMachine(lib, {version, UtcNow(), Source(lib)});

  bool written = true;
  for (const auto& [name, bytes] : c.files) {
    if (const std::string why = WriteFile(dir / PathOf(name), bytes); !why.empty()) {
      std::fprintf(stderr, "dravik: cannot write %s: %s\n", name.c_str(), why.c_str());
      written = false;
    }
  }
  fs::create_directories(dir / "system32", ec);
  if (c.diskOpened && !WriteDisk(dir / PathOf(capture::kDiskFile), c)) {
    std::fprintf(stderr, "dravik: cannot write %s\n", capture::kDiskFile);
    written = false;
  }
  std::printf("captured into %s: %zu file(s)", args[0].c_str(), c.files.size());
  if (c.diskOpened)
    std::printf(", disk 0 of %llu bytes with %llu bytes read", 
                static_cast<unsigned long long>(c.diskSize.value_or(c.disk.end())),
                static_cast<unsigned long long>(c.disk.bytes()));
  std::printf("\n");
  for (const auto& f : c.failures) std::fprintf(stderr, "dravik: capture: %s\n", f.c_str());
  return written ? 0 : 1;
}

}  // namespace dravik::cli

#ifdef _WIN32
#include "Windows/capture.inc"
#else
#include "Unix/capture.inc"
#endif
