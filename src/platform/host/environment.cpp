#include "platform/host/environment.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace dravik::platform::host::environment {

namespace {

std::optional<std::string> Read(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

}  // namespace

std::optional<std::string> MachineDirectory() { return Read("DRAVIK_MACHINE"); }
std::optional<std::string> TraceFile() { return Read("DRAVIK_TRACE"); }
std::optional<std::string> ModuleDirectory() { return Read("DRAVIK_MODULE_DIR"); }
std::optional<std::string> FailingWmiSteps() { return Read("DRAVIK_WMI_FAIL"); }
std::optional<std::string> Notices() { return Read("DRAVIK_NOTICES"); }
std::string SearchPath() { return Read("PATH").value_or(""); }

namespace {
std::optional<double> Factor(const std::string& text) {
  double scale = 1.0;
  const char* end = text.data() + text.size();
  const auto [stop, ec] = std::from_chars(text.data(), end, scale);
  if (ec != std::errc() || stop != end || !std::isfinite(scale) || scale < 0) return std::nullopt;
  return scale;
}
}  // namespace

double TimeScale() {
  const auto text = Read("DRAVIK_TIME_SCALE");
  return text ? Factor(*text).value_or(1.0) : 1.0;
}

std::optional<std::string> UnusableTimeScale() {
  const auto text = Read("DRAVIK_TIME_SCALE");
  return text && !Factor(*text) ? text : std::nullopt;
}

}  // namespace dravik::platform::host::environment
