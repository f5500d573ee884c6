// Private-profile (ini) files.
#include "platform/win32/adapters.h"
#include "platform/win32/wide.h"

namespace dravik::platform::win32 {

std::u16string Win32Profiles::getString(const std::u16string& section, const std::u16string& key,
                                        const std::u16string& defaultValue, std::uint32_t size,
                                        const std::u16string& file) {
  if (size == 0) return {};
  std::vector<wchar_t> buffer(size, L'\0');
  const DWORD length = GetPrivateProfileStringW(Wide(section), Wide(key), Wide(defaultValue),
                                                buffer.data(), size, Wide(file));
  return FromWide(buffer.data(), length < size ? length : size - 1);
}

}  // namespace dravik::platform::win32
