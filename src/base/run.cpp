#include "base/run.h"

#include "base/text.h"

namespace dravik {

std::optional<std::u16string> GetModuleDirectory(Library& lib) {
  std::u16string path = lib.os().system.moduleFileName(lib.module());
  if (path.empty() || !FitsMaxPath(path)) return std::nullopt;
  // PathRemoveFileSpecW: drop the last component; a root keeps its backslash only as "C:\".
  const std::size_t slash = path.find_last_of(u"\\/");
  if (slash == std::u16string::npos) return std::nullopt;
  path.resize(slash);
  if (path.empty()) return std::nullopt;
  return path;
}

namespace {
std::optional<std::u16string> Join(std::optional<std::u16string> dir, std::u16string_view name) {
  if (!dir || dir->empty()) return std::nullopt;
  std::u16string path = *dir;
  if (path.back() != u'\\' && path.back() != u'/') path += u'\\';
  path += name;
  if (!FitsMaxPath(path)) return std::nullopt;
  return path;
}
}  // namespace

std::optional<std::u16string> ToolPath(Library& lib, std::u16string_view name) {
  return Join(GetModuleDirectory(lib), name);
}

std::optional<std::u16string> SystemProgramPath(Library& lib, std::u16string_view name) {
  std::u16string dir = lib.os().system.systemDirectory();
  if (dir.empty()) return std::nullopt;
  return Join(std::move(dir), name);
}

std::unique_ptr<platform::Process> StartHidden(Library& lib, const std::u16string& program,
                                               const std::u16string& arguments) {
  platform::LaunchRecord record;
  record.file = program;
  record.parameters = arguments;
  return lib.os().processes.shellExecute(record);
}

RunResult RunAndWait(Library& lib, const std::u16string& program, const std::u16string& arguments,
                     std::uint32_t timeoutMs) {
  RunResult result;
  auto process = StartHidden(lib, program, arguments);
  result.launched = process != nullptr;
  // Without a process the wait fails at once; there is nothing to close.
  if (process) result.wait = process->wait(timeoutMs);
  return result;
}

}  // namespace dravik
