// Diskpart.exe on a test machine. It changes no disk: it logs its command line (command_log.h)
// and keeps a copy of the script it was given ("/s FILE") beside the log as
// "<log>.Diskpart<N>.txt", N counting its runs from 1. A run that begins while another is
// still going logs "Diskpart.exe<TAB>OVERLAP" first.
//
// It runs for as many milliseconds as DRAVIK_DISKPART_RUN_MS says (not scaled), so that a test
// can make it outlast the library's wait windows. In the host build FILE is a Windows path on
// the machine that DRAVIK_MACHINE names.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#ifndef _WIN32
#include <dirent.h>
#endif

#include "../command_log.h"

namespace {

bool SameFolded(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Where the script lies: on Windows the path itself; on the host machine "X:\dir\name" through
// dosdevices/x:, each name matched without regard to case.
std::string Resolve(const std::string& windowsPath) {
#ifdef _WIN32
  return windowsPath;
#else
  const char* machine = std::getenv("DRAVIK_MACHINE");
  if (machine == nullptr || windowsPath.size() < 3 || windowsPath[1] != ':') return {};
  std::string path = std::string(machine) + "/dosdevices/" +
                     static_cast<char>(std::tolower(static_cast<unsigned char>(windowsPath[0]))) + ":";
  std::size_t i = 2;
  while (i < windowsPath.size()) {
    std::size_t end = windowsPath.find_first_of("\\/", i);
    if (end == std::string::npos) end = windowsPath.size();
    const std::string part = windowsPath.substr(i, end - i);
    i = end + 1;
    if (part.empty()) continue;
    std::string chosen = part;
    if (DIR* d = opendir(path.c_str())) {
      while (dirent* e = readdir(d)) {
        if (SameFolded(e->d_name, part)) {
          chosen = e->d_name;
          if (chosen == part) break;
        }
      }
      closedir(d);
    }
    path += "/" + chosen;
  }
  return path;
#endif
}

std::string Read(const std::string& path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  ok = static_cast<bool>(in);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// This run's number: the Diskpart lines the log holds by now, OVERLAP lines aside.
int RunNumber(const std::string& log) {
  bool ok = false;
  std::istringstream lines(Read(log, ok));
  int runs = 0;
  for (std::string l; std::getline(lines, l);)
    if (l.rfind("Diskpart.exe", 0) == 0 && l.find("\tOVERLAP") == std::string::npos) ++runs;
  return runs;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string log = standin::LogPath();
  const std::string running = log + ".Diskpart.running";
  const int marker = ::open(running.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0666);
  if (marker < 0) standin::Append(log, "Diskpart.exe\tOVERLAP\n");
  standin::LogCommandLine("Diskpart.exe", argc, argv);

  int status = 1;
  if (argc == 3 && SameFolded(argv[1], "/s")) {
    bool ok = false;
    const std::string script = Read(Resolve(argv[2]), ok);
    if (ok) {
      std::ofstream(log + ".Diskpart" + std::to_string(RunNumber(log)) + ".txt", std::ios::binary) << script;
      status = 0;
    } else {
      std::fprintf(stderr, "Diskpart.exe: the script %s is not there\n", argv[2]);
    }
  }

  if (const char* ms = std::getenv("DRAVIK_DISKPART_RUN_MS"); ms != nullptr && *ms != '\0')
    std::this_thread::sleep_for(std::chrono::milliseconds(std::strtol(ms, nullptr, 10)));
  if (marker >= 0) {
    ::close(marker);
    ::unlink(running.c_str());
  }
  return status;
}
