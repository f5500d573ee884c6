// The settings file "znkxd.ini" that marks the XPE partition, looked for on the raw disk.
#pragma once

#include <string>
#include <string_view>

#include "base/library.h"

namespace dravik::volume {

enum class SettingsSearch {
  kFound,        // the entry holds the file, with at least one byte
  kAbsent,       // looked, and it is not there (or empty)
  kCouldNotLook  // a read failed or came short, or a geometry the reader does not handle
};

struct SettingsOnEntry {
  SettingsSearch search = SettingsSearch::kAbsent;
  std::string reason;  // why the reader could not look, for the trace
};

// Reads the settings file from table entry `index` of `disk` and traces the result with
// `format` (the index, the content as text, its size).
SettingsOnEntry SettingsFileOnEntry(Library& lib, int disk, int index, std::u16string_view format);

}  // namespace dravik::volume
