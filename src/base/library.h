// The library object: the ports and every piece of state that outlives one call or is shared
// within one. The exports own one instance, built when the library loads; tests build their own
// over the fake platform.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/format.h"
#include "platform/ports.h"

namespace dravik {

struct SmbiosVersion {
  std::uint8_t major = 0;
  std::uint8_t minor = 0;
};

// The raw NTFS reader looks up its 64-bit positioning function once per process.
struct PositioningLookup {
  bool lookedUp = false;
  bool found = false;
};

class Library {
 public:
  // Reads the trace switch, as the library does once when it is loaded.
  explicit Library(platform::Platform platform);

  platform::Platform& os() { return platform_; }

  // The module handle, stored by the entry point on every notification.
  std::uintptr_t module() const { return module_; }
  void setModule(std::uintptr_t module) { module_ = module; }

  bool tracing() const { return tracing_; }

  // One trace line: the text, then a separate "\n". Nothing is formatted when tracing is off;
  // a line longer than 1023 characters is cut there.
  void TraceW(std::u16string_view format, std::initializer_list<FormatArg> args = {});
  void TraceA(std::string_view format, std::initializer_list<FormatArg> args = {});

  SmbiosVersion smbiosVersion;
  PositioningLookup positioning;

 private:
  void ReadTraceSwitch();

  platform::Platform platform_;
  std::uintptr_t module_ = 0;
  bool tracing_ = false;
};

inline constexpr std::size_t kTraceLineChars = 1024;  // the line and its terminating zero

}  // namespace dravik
