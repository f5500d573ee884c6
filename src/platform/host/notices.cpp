#include "platform/host/notices.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string_view>

#include "platform/host/environment.h"
#include "platform/ports.h"

namespace dravik::platform::host {

namespace {

bool Named(std::string_view list, std::string_view word) {
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    if (list.substr(0, comma) == word) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

void Write(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

bool NoticesOn(NoticeKind kind) {
  const auto list = environment::Notices();
  if (!list) return false;
  return Named(*list, kind == NoticeKind::Wait ? "wait" : "registry");
}

void Notice(NoticeKind kind, const std::string& line) {
  if (NoticesOn(kind)) Write("dravik: " + line + "\n");
}

WaitNotice::WaitNotice(const std::string& what, std::uint32_t milliseconds) {
  if ((milliseconds != win::kInfinite && milliseconds < 1000) || !NoticesOn(NoticeKind::Wait)) return;
  what_ = "dravik: " + what;
  if (!isatty(STDERR_FILENO)) {
    Write(what_ + "\n");
    what_.clear();
    return;
  }
  Write(what_);
  ticker_ = std::thread([this] { tick(); });
}

void WaitNotice::tick() {
  const auto start = std::chrono::steady_clock::now();
  std::unique_lock lock(mutex_);
  while (!stop_.wait_for(lock, std::chrono::seconds(1), [this] { return done_; })) {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    Write("\r" + what_ + " (" + std::to_string(seconds.count()) + " s)");
  }
  Write("\n");
}

WaitNotice::~WaitNotice() {
  if (!ticker_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  stop_.notify_one();
  ticker_.join();
}

}  // namespace dravik::platform::host
