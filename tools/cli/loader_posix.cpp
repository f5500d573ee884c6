#include <dlfcn.h>
#include <strings.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "loader.h"
#include "platform/host/environment.h"
#include "platform/host/code_page.h"
#include "platform/host/host_ports.h"
#include "platform/host/machine.h"
#include "platform/host/sim/encoding.h"

namespace dravik::cli {

namespace {
class PosixLoader final : public ExportLoader {
 public:
  explicit PosixLoader(void* handle) : handle_(handle) {}
  ~PosixLoader() override { dlclose(handle_); }
  PosixLoader(const PosixLoader&) = delete;
  PosixLoader& operator=(const PosixLoader&) = delete;
  void* find(const std::string& symbol) override { return dlsym(handle_, symbol.c_str()); }
  std::string fileVersion() override { return {}; }

 private:
  void* handle_;
};

std::string OwnDirectory() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return ".";
  std::string p(path, static_cast<std::size_t>(n));
  return p.substr(0, p.find_last_of('/'));
}
}  // namespace

// Beside the command, as in the build tree, else in ../lib, as `cmake --install` lays it out.
std::unique_ptr<ExportLoader> ExportLoader::Open(std::string& error) {
  const std::string own = OwnDirectory();
  for (const std::string& path : {own + "/libdravik.so", own + "/../lib/libdravik.so"}) {
    if (access(path.c_str(), F_OK) != 0) continue;
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = dlerror();
      error = why ? why : ("cannot load " + path);
      return nullptr;
    }
    return std::make_unique<PosixLoader>(handle);
  }
  error = "cannot find libdravik.so beside " + own + " or in " + own + "/../lib";
  return nullptr;
}

bool SelectMachine(const std::string& directory) {
  return setenv("DRAVIK_MACHINE", directory.c_str(), 1) == 0;
}

std::string MachineProblem(const std::string& directory) {
  if (directory.empty()) return "an empty name";
  struct stat st {};
  if (stat(directory.c_str(), &st) != 0) return std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return "not a folder";
  return {};
}

std::string MachineFromEnvironment() {
  const char* dir = std::getenv("DRAVIK_MACHINE");
  return dir ? dir : "";
}

namespace {

// DRAVIK_WMI_FAIL names only WMI steps, separated by commas; the first one that is none.
std::string WmiFailProblem(const std::string& names) {
  static constexpr const char* kSteps[] = {"CoInitialize", "CreateLocator", "ConnectServer",
                                           "SetProxyBlanket", "ExecQuery"};
  for (std::size_t start = 0; start <= names.size();) {
    std::size_t end = names.find(',', start);
    if (end == std::string::npos) end = names.size();
    std::string name = names.substr(start, end - start);
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    const bool known = std::any_of(std::begin(kSteps), std::end(kSteps),
                                   [&](const char* s) { return strcasecmp(s, name.c_str()) == 0; });
    if (!known)
      return "DRAVIK_WMI_FAIL=" + names + ": no WMI step " + (name.empty() ? "\"\"" : name) +
             " (the steps: CoInitialize, CreateLocator, ConnectServer, SetProxyBlanket, ExecQuery)";
    start = end + 1;
  }
  return {};
}

// Why the trace file `path` cannot be written, if it cannot. Looked at without opening it: a
// FIFO's reader may come later, and nothing is created.
std::string TraceFileProblem(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
    if (access(path.c_str(), W_OK) != 0) return std::strerror(errno);
    return {};
  }
  if (errno != ENOENT) return std::strerror(errno);
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  if (access(dir.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
  return {};
}

}  // namespace

std::string EnvironmentProblem() {
  if (const char* list = std::getenv("DRAVIK_WMI_FAIL"); list && *list)
    if (std::string why = WmiFailProblem(list); !why.empty()) return why;
  if (const char* trace = std::getenv("DRAVIK_TRACE"); trace && *trace && std::string(trace) != "-")
    if (const std::string why = TraceFileProblem(trace); !why.empty())
      return "DRAVIK_TRACE=" + std::string(trace) + ": the trace file cannot be written: " + why;
  return {};
}

void ShowNotices(bool registry) {
  setenv("DRAVIK_NOTICES", registry ? "wait,registry" : "wait", 1);
  // A factor mistyped ("0,01") would otherwise leave every wait at its full length in silence.
  if (const auto scale = platform::host::environment::UnusableTimeScale())
    std::fprintf(stderr, "dravik: DRAVIK_TIME_SCALE=%s is not a non-negative number: every wait keeps its full length\n",
                 scale->c_str());
}

bool HasAdministratorRights() { return true; }

// "-" sends the host library's debugger channel to standard error.
namespace {
// DRAVIK_TRACE as it was before a listener into a file replaced it.
std::optional<std::string> g_traceBefore;
bool g_traceReplaced = false;
}  // namespace

void StartTraceListener() { setenv("DRAVIK_TRACE", "-", 1); }

// The library opens DRAVIK_TRACE for each line; /proc/self/fd names the caller's open file.
void StartTraceListener(std::FILE* into) {
  const char* before = std::getenv("DRAVIK_TRACE");
  g_traceBefore = before ? std::optional<std::string>(before) : std::nullopt;
  g_traceReplaced = true;
  setenv("DRAVIK_TRACE", ("/proc/self/fd/" + std::to_string(fileno(into))).c_str(), 1);
}

void StopTraceListener() {
  if (!g_traceReplaced) return;
  if (g_traceBefore) setenv("DRAVIK_TRACE", g_traceBefore->c_str(), 1);
  else unsetenv("DRAVIK_TRACE");
  g_traceReplaced = false;
}

std::uint32_t LastErrorCode() { return static_cast<std::uint32_t>(errno); }

std::string ErrorText(std::uint32_t code) {
  return std::to_string(code) + " (" + std::strerror(static_cast<int>(code)) + ")";
}

// The library reads narrow arguments, and writes narrow texts, in the machine's ANSI code page
// (Windows-1252 unless its registry.reg names another).
// Below 0x80 every one of them is ASCII, one byte to one unit; making a code page's tables costs
// 65 536 iconv calls (about 6 ms, most of a read-ntfs process), so a text without any other
// unit is converted without them.
std::string ToAnsi(std::u16string_view text) {
  if (std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; }))
    return std::string(text.begin(), text.end());
  return platform::host::AnsiCodePage(platform::host::Machine::FromEnvironment()).toAnsi(text);
}

std::u16string FromAnsi(std::string_view text) {
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return std::u16string(text.begin(), text.end());
  return platform::host::AnsiCodePage(platform::host::Machine::FromEnvironment()).toWide(text);
}

}  // namespace dravik::cli
