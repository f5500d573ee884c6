// A stand-in for one of Windows' own programs on the simulated machine (format.com,
// Chkdsk.exe): it does nothing but append its command line, its arguments joined by one blank,
// to logs/<program>.log in the machine named by DRAVIK_MACHINE. Exit code 0.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/stat.h>

#ifndef STAND_IN_NAME
#error "STAND_IN_NAME names the program"
#endif

int main(int argc, char** argv) {
  const char* machine = std::getenv("DRAVIK_MACHINE");
  if (machine == nullptr || *machine == '\0') {
    std::fprintf(stderr, STAND_IN_NAME ": DRAVIK_MACHINE is not set\n");
    return 1;
  }
  const std::string logs = std::string(machine) + "/logs";
  mkdir(logs.c_str(), 0777);
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  line += '\n';
  std::FILE* log = std::fopen((logs + "/" STAND_IN_NAME ".log").c_str(), "ab");
  if (log == nullptr) return 1;
  std::fwrite(line.data(), 1, line.size(), log);
  std::fclose(log);
  return 0;
}
