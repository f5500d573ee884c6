// ShellExecuteExW on the simulated machine: the program is found as the shell finds it (a bare
// name in the system directory, then along PATH; a path through the machine), started hidden
// with its arguments split as CommandLineToArgvW splits them, in the host's current directory,
// with the environment passed on.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/host/environment.h"
#include "platform/host/sim/encoding.h"
#include "platform/host/host_ports.h"
#include "platform/host/notices.h"

extern char** environ;

namespace dravik::platform::host {

namespace {

// The quote at `i` after `backslashes` backslashes, and the quotes right after it, into
// `current`; `quotes` counts the open run. Where the text goes on.
std::size_t TakeQuotes(std::u16string_view s, std::size_t i, std::size_t backslashes,
                       std::u16string& current, int& quotes) {
  if (backslashes % 2 == 0) {
    // 2n backslashes and a quote: n backslashes, and the quote opens or closes.
    current.resize(current.size() - backslashes / 2);
    ++quotes;
  } else {
    // 2n + 1 backslashes and a quote: n backslashes and a literal quote.
    current.resize(current.size() - backslashes / 2 - 1);
    current.push_back(u'"');
  }
  ++i;
  while (i < s.size() && s[i] == u'"') {
    if (++quotes == 3) {
      current.push_back(u'"');
      quotes = 0;
    }
    ++i;
  }
  if (quotes == 2) quotes = 0;
  return i;
}

}  // namespace

std::vector<std::u16string> SplitArguments(std::u16string_view s) {
  std::vector<std::u16string> args;
  std::u16string current;
  bool inArgument = false;
  std::size_t backslashes = 0;
  int quotes = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    const char16_t c = s[i];
    if ((c == u' ' || c == u'\t') && quotes == 0) {
      if (inArgument) args.push_back(std::move(current));
      current.clear();
      inArgument = false;
      backslashes = 0;
      ++i;
      continue;
    }
    inArgument = true;
    if (c == u'\\') {
      current.push_back(c);
      ++backslashes;
      ++i;
    } else if (c == u'"') {
      i = TakeQuotes(s, i, backslashes, current, quotes);
      backslashes = 0;
    } else {
      current.push_back(c);
      backslashes = 0;
      ++i;
    }
  }
  if (inArgument) args.push_back(std::move(current));
  return args;
}

namespace {

// Processes whose handle was closed while they still ran; reaped once they have ended, so
// that no zombie is left behind and nobody ever blocks for them.
class Reaper {
 public:
  void adopt(pid_t pid) {
    std::lock_guard lock(mutex_);
    pids_.push_back(pid);
  }
  void sweep() {
    std::lock_guard lock(mutex_);
    pids_.erase(std::remove_if(pids_.begin(), pids_.end(),
                               [](pid_t pid) {
                                 int status = 0;
                                 return waitpid(pid, &status, WNOHANG) != 0;
                               }),
                pids_.end());
  }

 private:
  std::mutex mutex_;
  std::vector<pid_t> pids_;
};

class HostProcess final : public Process {
 public:
  HostProcess(pid_t pid, std::shared_ptr<Reaper> reaper, std::string name)
      : pid_(pid), reaper_(std::move(reaper)), name_(std::move(name)) {}
  ~HostProcess() override {
    // CloseHandle: the program runs on; only an ended one is collected here.
    if (!ended_ && !poll()) reaper_->adopt(pid_);
  }
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  std::uint32_t wait(std::uint32_t timeoutMs) override {
    if (ended_) return win::kWaitObject0;
    const std::uint32_t scaled = ScaledMilliseconds(timeoutMs);
    const WaitNotice notice(scaled == win::kInfinite
                                ? "waiting for " + name_ + " to finish"
                                : "waiting up to " + Seconds(scaled) + " for " + name_ + " to finish",
                            scaled);
    if (scaled == win::kInfinite) {
      int status = 0;
      pid_t r;
      do r = waitpid(pid_, &status, 0);
      while (r < 0 && errno == EINTR);
      return finished(r);
    }
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(scaled);
    auto step = std::chrono::milliseconds(1);
    for (;;) {
      int status = 0;
      const pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r < 0 && errno == EINTR) continue;
      if (r != 0) return finished(r);
      const auto now = Clock::now();
      if (now >= deadline) return win::kWaitTimeout;
      std::this_thread::sleep_for(std::min<Clock::duration>(step, deadline - now));
      step = std::min(step * 2, std::chrono::milliseconds(50));
    }
  }

 private:
  // Whether the program has ended, without waiting.
  bool poll() {
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r != 0) ended_ = true;
    return ended_;
  }

  std::uint32_t finished(pid_t r) {
    // A child that someone else collected (SIGCHLD ignored by the host program) has ended too.
    if (r == pid_ || (r < 0 && errno == ECHILD)) {
      ended_ = true;
      return win::kWaitObject0;
    }
    return win::kWaitFailed;
  }

  pid_t pid_;
  std::shared_ptr<Reaper> reaper_;
  std::string name_;  // the program's file name, for the person waiting
  bool ended_ = false;
};

bool IsBareName(std::u16string_view file) {
  return file.find_first_of(u"\\/:") == std::u16string_view::npos;
}

bool IsProgram(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

class HostProcesses final : public Processes {
 public:
  explicit HostProcesses(const Machine& machine) : machine_(machine) {}
  ~HostProcesses() override { reaper_->sweep(); }
  HostProcesses(const HostProcesses&) = delete;
  HostProcesses& operator=(const HostProcesses&) = delete;

  std::unique_ptr<Process> shellExecute(const LaunchRecord& record) override {
    reaper_->sweep();
    const auto program = find(record.file);
    if (!program) return nullptr;

    std::vector<std::string> args{*program};
    for (const auto& arg : SplitArguments(record.parameters)) args.push_back(WideToUtf8(arg));
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    // Hidden: no input, and the program's output goes to standard error so that the output of
    // the program that loaded the library stays its own.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program->c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return nullptr;
    return std::make_unique<HostProcess>(pid, reaper_, program->substr(program->rfind('/') + 1));
  }

 private:
  std::optional<std::string> find(const std::u16string& file) const {
    if (file.empty()) return std::nullopt;
    if (!IsBareName(file)) {
      auto path = machine_.resolve(file);
      if (path && IsProgram(*path)) return path;
      return std::nullopt;
    }
    // The system directory first, so a program planted in the current directory never runs.
    const auto system = machine_.resolve(std::u16string(kSystemDirectory) + u"\\" + file);
    if (system && IsProgram(*system)) return system;
    const std::string path = environment::SearchPath();
    const std::string name = WideToUtf8(file);
    std::string_view dirs = path;
    while (!dirs.empty()) {
      const std::size_t colon = dirs.find(':');
      const std::string_view dir = dirs.substr(0, colon);
      dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
      if (dir.empty()) continue;
      const std::string candidate = std::string(dir) + "/" + name;
      if (IsProgram(candidate)) return candidate;
    }
    return std::nullopt;
  }

  const Machine& machine_;
  std::shared_ptr<Reaper> reaper_ = std::make_shared<Reaper>();
};

}  // namespace

std::unique_ptr<Processes> MakeProcesses(const Machine& machine) {
  return std::make_unique<HostProcesses>(machine);
}

}  // namespace dravik::platform::host
