// dravik capture DIR: what the library reads on this machine, written into DIR as a machine
// folder that the host build replays (`dravik --machine DIR ...`). The machine is only read,
// through the library's own ports; DIR is written with plain file I/O, since it lies on the
// support engineer's disk, not on the machine under capture. Disk 0 becomes a dynamic virtual
// hard disk that holds only the sectors the library read.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "base/library.h"
#include "capture/capture.h"
#include "capture/vhd_writer.h"
#include "commands.h"
#include "loader.h"
#include "platform/native.h"
#include "utf.h"

namespace dravik::cli {

namespace {

namespace fs = std::filesystem;

// Each platform's own (Unix/capture.inc, Windows/capture.inc).
std::tm UtcTime(std::time_t time);
// Where the capture was made, for the manifest: the program's (or the machine folder's) name
// only, unless paths are kept (they may hold the user's name).
std::string Source(Library& lib, bool keepPaths);
// The host build's capture ends itself here (SIGKILL) when DRAVIK_CAPTURE_STOP names the step,
// so that tests see the folder a capture killed there leaves; nothing on Windows.
void StopPoint(const char* step);

// The last part of a path, either separator.
std::string FileName(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && (trimmed.back() == '/' || trimmed.back() == '\\')) trimmed.pop_back();
  const auto at = trimmed.find_last_of("/\\");
  return at == std::string::npos ? trimmed : trimmed.substr(at + 1);
}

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

// Disk 0 as a dynamic virtual hard disk, written in order; empty when written whole, else the
// system's reason.
std::string WriteDisk(const fs::path& path, const capture::MachineCapture& c) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  errno = 0;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return errno != 0 ? std::strerror(errno) : "the file could not be made";
  capture::VhdIdentity id;
  const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  constexpr std::time_t kVhdEpoch = 946684800;  // 2000-01-01 00:00:00 UTC
  id.timestamp = now > kVhdEpoch ? static_cast<std::uint32_t>(now - kVhdEpoch) : 0;
  std::random_device random;
  for (auto& b : id.uniqueId) b = static_cast<std::uint8_t>(random());
  std::string why;
  const bool whole = capture::WriteDynamicVhd(
      c.diskSize.value_or(c.disk.end()), c.disk, id, [&](std::span<const std::uint8_t> bytes) {
        errno = 0;
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        if (out && bytes.size() > capture::kVhdBlockBytes) StopPoint("disk-block");
        if (out) return true;
        why = errno != 0 ? std::strerror(errno) : "the write failed";
        return false;
      });
  errno = 0;
  out.close();
  if (!why.empty()) return why;
  if (!whole) return "the disk is too large for a virtual hard disk";
  if (!out) return errno != 0 ? std::strerror(errno) : "the write failed";
  return {};
}

// The one folder of the words, and --keep-paths; an exit code where the command ends here (help,
// a wrong word). Options are never taken for the folder: a word that starts with '-' is one,
// unless it follows "--".
std::optional<int> ReadCaptureWords(const std::vector<std::string>& words, std::string& folder,
                                    bool& keepPaths) {
  std::vector<std::string> args;
  bool optionsEnd = false;
  for (const auto& w : words) {
    if (!optionsEnd && w == "--") {
      optionsEnd = true;
    } else if (!optionsEnd && w == "--keep-paths") {
      keepPaths = true;
    } else if (!optionsEnd && (w == "--help" || w == "-h")) {
      std::printf("usage: dravik [--machine DIR] capture [--keep-paths] OUT\n"
                  "Writes what the library reads on this machine into the new folder OUT (it must not\n"
                  "exist, or be empty), as a machine folder the host build replays: dravik --machine OUT.\n"
                  "A folder whose name starts with '-' follows \"--\": dravik capture -- -OUT\n"
                  "--keep-paths  capture.json keeps the full paths of the program and the vendor\n"
                  "              library (they may hold the user's name); without it, their names only\n");
      return 0;
    } else if (!optionsEnd && !w.empty() && w[0] == '-') {
      std::fprintf(stderr, "dravik: capture: unknown option %s (see dravik capture --help)\n", w.c_str());
      return 2;
    } else {
      args.push_back(w);
    }
  }
  if (args.size() != 1) {
    std::fprintf(stderr, "dravik: capture takes one folder to write, %zu given (see dravik capture --help)\n",
                 args.size());
    return 2;
  }
  folder = args[0];
  return std::nullopt;
}

// A new folder, or an empty one; an exit code where there is none to write into.
std::optional<int> MakeCaptureFolder(const fs::path& dir, const std::string& name) {
  std::error_code ec;
  if (fs::exists(dir, ec) && (!fs::is_directory(dir, ec) || !fs::is_empty(dir, ec))) {
    std::fprintf(stderr, "dravik: %s exists and is not an empty folder; capture writes a new one\n",
                 name.c_str());
    return 2;
  }
  if (!fs::create_directories(dir, ec) && ec) {
    std::fprintf(stderr, "dravik: cannot make the folder %s: %s\n", name.c_str(), ec.message().c_str());
    return 1;
  }
  return std::nullopt;
}

// The captured files, disk 0 and the shipped library's answers; what could not be written into
// `unwritten`.
void WriteCapturedFiles(const fs::path& dir, const capture::MachineCapture& c, const char* version,
                        std::vector<capture::WriteFailure>& unwritten) {
  for (const auto& [name, bytes] : c.files) {
    if (name == capture::kManifestFile) continue;
    StopPoint(name.c_str());
    if (std::string why = WriteFile(dir / PathOf(name), bytes); !why.empty())
      unwritten.push_back({name, std::move(why)});
  }
  std::error_code ec;
  fs::create_directories(dir / "system32", ec);
  if (c.diskOpened) {
    StopPoint(capture::kDiskFile);
    if (std::string why = WriteDisk(dir / PathOf(capture::kDiskFile), c); !why.empty())
      unwritten.push_back({capture::kDiskFile, std::move(why)});
  }
  // The shipped library's own answers, called as a set-up calls them, last before the manifest.
  StopPoint(kAnswersFile);
  std::string problem;
  const Node answers = RecordAnswers(dir / "answers.trace", version, problem);
  if (!problem.empty()) {
    unwritten.push_back({kAnswersFile, "the library did not load: " + problem});
  } else {
    const std::string json = Json(answers) + "\n";
    if (std::string why = WriteFile(dir / kAnswersFile, {json.begin(), json.end()}); !why.empty())
      unwritten.push_back({kAnswersFile, std::move(why)});
  }
}

// capture.json, with what could not be written, then the unfinished marker goes; whether the
// folder is whole.
bool FinishCapture(const fs::path& dir, const capture::MachineCapture& c,
                   const std::vector<capture::WriteFailure>& unwritten) {
  for (const auto& w : unwritten)
    std::fprintf(stderr, "dravik: cannot write %s: %s\n", w.file.c_str(), w.reason.c_str());
  StopPoint(capture::kManifestFile);
  if (const std::string why = WriteFile(dir / capture::kManifestFile, capture::Manifest(c, unwritten)); !why.empty()) {
    std::fprintf(stderr, "dravik: cannot write %s: %s\n", capture::kManifestFile, why.c_str());
    return false;
  }
  StopPoint("done");
  std::error_code ec;
  if (!fs::remove(dir / capture::kIncompleteMarker, ec) && ec) {
    std::fprintf(stderr, "dravik: cannot remove %s: %s\n", capture::kIncompleteMarker, ec.message().c_str());
    return false;
  }
  return unwritten.empty();
}

}  // namespace

int RunCapture(const std::vector<std::string>& words, const char* version) {
  std::string folder;
  bool keepPaths = false;
  if (const auto code = ReadCaptureWords(words, folder, keepPaths)) return *code;
  const fs::path dir = PathOf(folder);
  if (const auto code = MakeCaptureFolder(dir, folder)) return *code;

  // Until capture.json is written whole, the folder says it is unfinished.
  std::vector<capture::WriteFailure> unwritten;
  const std::string marker = capture::kIncompleteText;
  if (std::string why = WriteFile(dir / capture::kIncompleteMarker, {marker.begin(), marker.end()}); !why.empty())
    unwritten.push_back({capture::kIncompleteMarker, std::move(why)});

  if (!HasAdministratorRights())
    std::fprintf(stderr, "dravik: this process lacks administrator rights; disk 0 will not open\n");
  Library lib(platform::NativePlatform());
  lib.setModule(platform::NativeInitialModule());
  const capture::MachineCapture c = capture::CaptureMachine(lib, {version, UtcNow(), Source(lib, keepPaths), keepPaths});

  // capture.json last, with what could not be written.
  WriteCapturedFiles(dir, c, version, unwritten);
  const bool written = FinishCapture(dir, c, unwritten);
  std::printf("captured into %s: %zu file(s)", folder.c_str(), c.files.size());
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
