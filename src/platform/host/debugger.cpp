// Debugger channel: each piece is appended to the file named by DRAVIK_TRACE (UTF-8), opened
// for that piece alone so that several processes can share one file; "-" is standard error.
// Unset, nobody listens and the pieces go nowhere, as on Windows without a debugger attached.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>
#include <string_view>

#include "platform/host/environment.h"
#include "platform/host/sim/encoding.h"
#include "platform/host/code_page.h"
#include "platform/host/host_ports.h"

namespace dravik::platform::host {

namespace {

void WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the debugger channel reports nothing back
    done += static_cast<std::size_t>(n);
  }
}

// A listener on a FIFO that goes away while a piece is written must not end the program with
// SIGPIPE: the signal is held back for the write, and the one the write raised is taken.
void WriteHeldBack(int fd, const std::string& bytes) {
  sigset_t pipe, old;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  if (pthread_sigmask(SIG_BLOCK, &pipe, &old) != 0) return;
  sigset_t pending;
  sigemptyset(&pending);
  const bool alreadyPending = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
  WriteAll(fd, bytes);
  if (!alreadyPending) {
    const timespec none{};
    while (sigtimedwait(&pipe, nullptr, &none) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void Send(const std::string& utf8) {
  const auto path = environment::TraceFile();
  if (!path) return;
  if (*path == "-") {
    WriteAll(STDERR_FILENO, utf8);
    return;
  }
  // O_NONBLOCK: a FIFO that nobody reads is a debugger channel nobody listens on, so the piece
  // goes nowhere instead of waiting; once open, writes wait again, so a slow reader loses nothing.
  const int fd = ::open(path->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd < 0) return;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  WriteHeldBack(fd, utf8);
  ::close(fd);
}

class HostDebugger final : public Debugger {
 public:
  explicit HostDebugger(const Machine& machine) : machine_(machine) {}
  void outputW(std::u16string_view text) override { Send(WideToUtf8(text)); }
  // A narrow line is in the machine's ANSI code page, as OutputDebugStringA takes it.
  void outputA(std::string_view text) override {
    Send(WideToUtf8(AnsiCodePage(machine_).toWide(text)));
  }

 private:
  const Machine& machine_;
};

}  // namespace

std::unique_ptr<Debugger> MakeDebugger(const Machine& machine) {
  return std::make_unique<HostDebugger>(machine);
}

}  // namespace dravik::platform::host
