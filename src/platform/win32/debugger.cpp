// The debugger channel.
#include "platform/win32/adapters.h"
#include "platform/win32/wide.h"

namespace dravik::platform::win32 {

void Win32Debugger::outputW(std::u16string_view text) {
  const std::u16string line(text);
  OutputDebugStringW(Wide(line));
}

void Win32Debugger::outputA(std::string_view text) {
  const std::string line(text);
  OutputDebugStringA(line.c_str());
}

}  // namespace dravik::platform::win32
