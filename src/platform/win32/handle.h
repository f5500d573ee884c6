// A kernel handle that is closed exactly once, on every path.
#pragma once

#include <windows.h>

#include <span>

#include "platform/ports.h"

namespace dravik::platform::win32 {

class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() { close(); }

  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }

  bool close() {
    if (!valid()) return false;
    const BOOL closed = CloseHandle(handle_);
    handle_ = nullptr;
    return closed != FALSE;
  }

 private:
  HANDLE handle_;
};

// ReadFile / WriteFile with the byte count, so a short transfer is told apart from a failure.
inline IoResult ReadHandle(HANDLE handle, std::span<std::uint8_t> out) {
  DWORD count = 0;
  const BOOL ok = ReadFile(handle, out.data(), static_cast<DWORD>(out.size()), &count, nullptr);
  return {ok != FALSE, count};
}

inline IoResult WriteHandle(HANDLE handle, std::span<const std::uint8_t> in) {
  DWORD count = 0;
  const BOOL ok = WriteFile(handle, in.data(), static_cast<DWORD>(in.size()), &count, nullptr);
  return {ok != FALSE, count};
}

}  // namespace dravik::platform::win32
