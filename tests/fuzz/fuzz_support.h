// Shared pieces of the fuzz targets: a check that aborts (so libFuzzer keeps the input), and the
// fake machine the export-level targets run over.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

#include "fake_platform.h"

namespace dravik::fuzz {

inline void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

// Whether `text` lies wholly inside `data` (string views the parsers hand out point into it).
inline bool Inside(std::string_view text, std::span<const std::uint8_t> data) {
  const auto* begin = reinterpret_cast<const char*>(data.data());
  return text.empty() || (text.data() >= begin && text.data() + text.size() <= begin + data.size());
}

// After every call: nothing the fake handed out may still be open.
inline void CheckAllClosed(const testing::FakePlatform& machine) {
  Check(machine.open.allClosed(), "a handle, COM initialisation, WMI object or library left open");
}

}  // namespace dravik::fuzz
