// The one library object that the exports use, built while the library loads.
#pragma once

#include <cstdint>
#include <exception>

#include "base/library.h"

namespace dravik::exports {

Library& Instance();

// No C++ exception may cross the C boundary: it becomes the export's failure value.
template <class F>
int Guarded(int failure, F&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return failure;
  }
}

}  // namespace dravik::exports
