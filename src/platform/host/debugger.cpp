// Debugger channel: each piece is appended to the file named by DRAVIK_TRACE (UTF-8), opened
// for that piece alone so that several processes can share one file; "-" is standard error.
// Unset, nobody listens and the pieces go nowhere, as on Windows without a debugger attached.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "platform/host/environment.h"
#include "platform/host/sim/encoding.h"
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
  WriteAll(fd, utf8);
  ::close(fd);
}

class HostDebugger final : public Debugger {
 public:
  void outputW(std::u16string_view text) override { Send(WideToUtf8(text)); }
  void outputA(std::string_view text) override { Send(WideToUtf8(Cp1252ToWide(text))); }
};

}  // namespace

std::unique_ptr<Debugger> MakeDebugger() { return std::make_unique<HostDebugger>(); }

}  // namespace dravik::platform::host
