// A stand-in for one of the maker's boot-record tools: it appends one line to a log, its own
// name and then each argument it was given, separated by tabs, so that tests see which tools
// ran, in which order and with which arguments. The log is DRAVIK_STANDIN_LOG, or
// "standins.log" beside the program. Exit code 0.
#include <cstdio>
#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <climits>
#include <unistd.h>
#endif

#ifndef STANDIN_NAME
#error "STANDIN_NAME names the tool this program stands in for"
#endif

namespace {

std::string ProgramDirectory() {
#ifdef _WIN32
  char path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string s(path, n);
  const auto slash = s.find_last_of("\\/");
#else
  char path[PATH_MAX] = {};
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  std::string s(path, n > 0 ? static_cast<std::size_t>(n) : 0);
  const auto slash = s.find_last_of('/');
#endif
  return slash == std::string::npos ? std::string(".") : s.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv) {
  const char* env = std::getenv("DRAVIK_STANDIN_LOG");
  const std::string log = env && *env ? std::string(env) : ProgramDirectory() + "/standins.log";
  std::string line = STANDIN_NAME;
  for (int i = 1; i < argc; ++i) {
    line += '\t';
    line += argv[i];
  }
  line += '\n';
  std::FILE* out = std::fopen(log.c_str(), "ab");
  if (out == nullptr) return 0;
  std::fwrite(line.data(), 1, line.size(), out);
  std::fclose(out);
  return 0;
}
