#include "volume/settings_file.h"

#include <algorithm>
#include <string>

#include "ntfs/ntfs.h"
#include "volume/volume.h"

namespace dravik::volume {

SettingsOnEntry SettingsFileOnEntry(Library& lib, int disk, int index, std::u16string_view format) {
  const auto data = ntfs::ReadRootFile(lib, disk, index, kSettingsFile);
  if (!data) {
    lib.TraceW(format, {index, static_cast<const char*>(nullptr), 0});
    // Only a clean "not there" is an answer: a read that failed says nothing about the file.
    if (data.error().absent()) return {};
    return {SettingsSearch::kCouldNotLook, data.error().message};
  }
  const int size = static_cast<int>(std::min<std::size_t>(data->size(), 0x7FFFFFFF));
  // The content is shown as a C string would be: no further than its length or its first zero.
  std::string text(data->begin(), data->end());
  if (const auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  lib.TraceW(format, {index, text, size});
  return {size > 0 ? SettingsSearch::kFound : SettingsSearch::kAbsent, {}};
}

}  // namespace dravik::volume
