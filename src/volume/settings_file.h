// The settings file "znkxd.ini" that marks the XPE partition, looked for on the raw disk.
#pragma once

#include <string_view>

#include "base/library.h"

namespace dravik::volume {

// Reads the settings file from table entry `index` of `disk` and traces the result with
// `format` (the index, the content as text, its size). True when the entry holds the file with
// at least one byte.
bool EntryHoldsSettings(Library& lib, int disk, int index, std::u16string_view format);

}  // namespace dravik::volume
