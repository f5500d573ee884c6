// Diskpart.exe on the simulated machine. It changes no disk: it appends its command line to
// logs/Diskpart.exe.log and keeps a copy of the script it was given ("/s FILE", FILE a Windows
// path on drive C:) as logs/Diskpart.exe.<run>.txt, run counting from 1. A run that begins
// while another is still going appends "OVERLAP" to the log.
//
// It runs for as many milliseconds as DRAVIK_DISKPART_RUN_MS, or the machine's file
// "diskpart-run-ms", says (no scaling), so that a test can make it outlast a wait window.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

std::string Read(const std::string& path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  ok = static_cast<bool>(in);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void Append(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << text;
}

bool SameFolded(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// "C:\dir\name" on the machine: through dosdevices/c:, each name matched without regard to case.
std::string Resolve(const std::string& machine, const std::string& windowsPath) {
  if (windowsPath.size() < 3 || windowsPath[1] != ':' || (windowsPath[2] != '\\' && windowsPath[2] != '/'))
    return {};
  std::string path = machine + "/dosdevices/" +
                     static_cast<char>(std::tolower(static_cast<unsigned char>(windowsPath[0]))) + ":";
  std::size_t i = 3;
  while (i <= windowsPath.size()) {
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
}

long RunMilliseconds(const std::string& machine) {
  if (const char* env = std::getenv("DRAVIK_DISKPART_RUN_MS"); env != nullptr && *env != '\0')
    return std::strtol(env, nullptr, 10);
  bool ok = false;
  const std::string text = Read(machine + "/diskpart-run-ms", ok);
  return ok ? std::strtol(text.c_str(), nullptr, 10) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* root = std::getenv("DRAVIK_MACHINE");
  if (root == nullptr || *root == '\0') {
    std::fprintf(stderr, "Diskpart.exe: DRAVIK_MACHINE is not set\n");
    return 1;
  }
  const std::string machine = root;
  const std::string logs = machine + "/logs";
  mkdir(logs.c_str(), 0777);
  const std::string log = logs + "/Diskpart.exe.log";

  // One marker while a run goes on; a second run finds it.
  const std::string running = logs + "/Diskpart.exe.running";
  const int marker = ::open(running.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0666);
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  if (marker < 0) Append(log, "OVERLAP\n");
  Append(log, line + "\n");

  int run = 0;
  {
    bool ok = false;
    const std::string all = Read(log, ok);
    std::istringstream lines(all);
    for (std::string l; std::getline(lines, l);)
      if (l != "OVERLAP") ++run;
  }
  int status = 0;
  if (argc == 3 && SameFolded(argv[1], "/s")) {
    bool ok = false;
    const std::string script = Read(Resolve(machine, argv[2]), ok);
    if (ok) {
      std::ofstream copy(logs + "/Diskpart.exe." + std::to_string(run) + ".txt", std::ios::binary);
      copy << script;
    } else {
      std::fprintf(stderr, "Diskpart.exe: the script %s is not there\n", argv[2]);
      status = 1;
    }
  } else {
    status = 1;
  }

  if (const long ms = RunMilliseconds(machine); ms > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  if (marker >= 0) {
    ::close(marker);
    ::unlink(running.c_str());
  }
  return status;
}
