// The log every stand-in appends to: one line per run, the program's name and then each
// argument it was given, separated by tabs, so that tests see which programs ran, in which
// order and with which arguments. The log is DRAVIK_STANDIN_LOG, or "standins.log" beside the
// program.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <climits>
#include <unistd.h>
#endif

namespace standin {

inline std::string ProgramDirectory() {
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

inline std::string LogPath() {
  const char* env = std::getenv("DRAVIK_STANDIN_LOG");
  return env && *env ? std::string(env) : ProgramDirectory() + "/standins.log";
}

inline void Append(const std::string& path, const std::string& text) {
  std::FILE* out = std::fopen(path.c_str(), "ab");
  if (out == nullptr) return;
  std::fwrite(text.data(), 1, text.size(), out);
  std::fclose(out);
}

inline void LogCommandLine(const char* name, int argc, char** argv) {
  std::string line = name;
  for (int i = 1; i < argc; ++i) {
    line += '\t';
    line += argv[i];
  }
  Append(LogPath(), line + '\n');
}

}  // namespace standin
