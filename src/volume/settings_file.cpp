#include "volume/settings_file.h"

#include <algorithm>
#include <string>

#include "ntfs/ntfs.h"
#include "volume/volume.h"

namespace dravik::volume {

bool EntryHoldsSettings(Library& lib, int disk, int index, std::u16string_view format) {
  const auto data = ntfs::ReadNtfsFile(lib, disk, index, kSettingsFile);
  const int size = data ? static_cast<int>(std::min<std::size_t>(data->size(), 0x7FFFFFFF)) : 0;
  if (!data) {
    lib.TraceW(format, {index, static_cast<const char*>(nullptr), size});
    return false;
  }
  // The content is shown as a C string would be: no further than its length or its first zero.
  std::string text(data->begin(), data->end());
  if (const auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  lib.TraceW(format, {index, text, size});
  return size > 0;
}

}  // namespace dravik::volume
