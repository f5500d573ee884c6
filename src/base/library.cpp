#include "base/library.h"

namespace dravik {

Library::Library(platform::Platform platform) : platform_(platform) { ReadTraceSwitch(); }

// Tracing is on when the key opens, unless "DumpMsg" is a REG_DWORD of 0: a switch that says
// "off" in so many words is honoured, anything else under the key (no value, another type or
// size, another number) leaves tracing on.
void Library::ReadTraceSwitch() {
  auto key = platform_.registry.open(platform::Hive::LocalMachine, u"Software\\Vennor\\Lumaset",
                                     platform::win::kKeyRead);
  if (!key) return;
  const platform::RegistryValue value = key->query(u"DumpMsg", 4);
  key.reset();
  const bool explicitOff = value.status == platform::QueryStatus::Ok &&
                           value.type == platform::win::kRegDword && value.data.size() == 4 &&
                           value.dword() == 0u;
  tracing_ = !explicitOff;
}

void Library::TraceW(std::u16string_view format, std::initializer_list<FormatArg> args) {
  if (!tracing_) return;
  // A narrow argument (a path, a file's bytes) is ANSI text: it is widened as the system
  // reads ANSI, not byte by byte.
  const std::u16string line = FormatWide(format, args, kTraceLineChars - 1,
                                         [this](std::string_view s) { return platform_.system.ansiToWide(s); });
  platform_.debugger.outputW(line);
  platform_.debugger.outputW(u"\n");
}

void Library::TraceA(std::string_view format, std::initializer_list<FormatArg> args) {
  if (!tracing_) return;
  const std::string line = FormatNarrow(format, args, kTraceLineChars - 1);
  platform_.debugger.outputA(line);
  platform_.debugger.outputA("\n");
}

}  // namespace dravik
