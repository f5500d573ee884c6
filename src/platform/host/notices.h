// The host build's own word to the person at the terminal, apart from the library's trace
// lines (which stay exactly the library's): what a long wait waits for, and the problems found
// in the machine's files. Off unless DRAVIK_NOTICES names the kind, comma-separated ("wait",
// "registry"); the dravik command turns them on.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace dravik::platform::host {

enum class NoticeKind { Wait, Registry };

bool NoticesOn(NoticeKind kind);
// "dravik: LINE" on standard error, when the kind is on.
void Notice(NoticeKind kind, const std::string& line);

// Says, before a wait of `milliseconds` (after the time scale; INFINITE for no limit) that may
// pass a second, what it waits for; on a terminal the seconds elapsed are shown in place until
// the object goes. Shorter waits and waits nobody asked to hear about say nothing.
class WaitNotice {
 public:
  WaitNotice(const std::string& what, std::uint32_t milliseconds);
  ~WaitNotice();
  WaitNotice(const WaitNotice&) = delete;
  WaitNotice& operator=(const WaitNotice&) = delete;

 private:
  void tick();

  std::string what_;
  std::mutex mutex_;
  std::condition_variable stop_;
  bool done_ = false;
  std::thread ticker_;
};

}  // namespace dravik::platform::host
