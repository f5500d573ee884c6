// The registry, read only.
#include "platform/win32/adapters.h"
#include "platform/win32/wide.h"

namespace dravik::platform::win32 {

namespace {

class Win32RegistryKey final : public RegistryKey {
 public:
  explicit Win32RegistryKey(HKEY key) : key_(key) {}
  Win32RegistryKey(const Win32RegistryKey&) = delete;
  Win32RegistryKey& operator=(const Win32RegistryKey&) = delete;
  ~Win32RegistryKey() override { RegCloseKey(key_); }

  RegistryValue query(const std::u16string& name, std::uint32_t capacityBytes) override {
    RegistryValue value;
    value.data.assign(capacityBytes, 0);
    DWORD type = REG_NONE;
    DWORD size = capacityBytes;
    const LONG status = RegQueryValueExW(key_, Wide(name), nullptr, &type,
                                         capacityBytes == 0 ? nullptr : value.data.data(), &size);
    value.type = type;
    switch (status) {
      case ERROR_SUCCESS:
        value.status = QueryStatus::Ok;
        value.data.resize(size < capacityBytes ? size : capacityBytes);
        break;
      case ERROR_MORE_DATA:
        value.status = QueryStatus::MoreData;
        value.data.clear();
        value.needed = size;
        break;
      case ERROR_FILE_NOT_FOUND:
        value.status = QueryStatus::Missing;
        value.data.clear();
        break;
      default:
        value.status = QueryStatus::Failed;
        value.data.clear();
        break;
    }
    return value;
  }

 private:
  HKEY key_;
};

}  // namespace

std::unique_ptr<RegistryKey> Win32Registry::open(Hive hive, const std::u16string& subkey,
                                                 std::uint32_t access) {
  HKEY root = hive == Hive::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, Wide(subkey), 0, access, &key) != ERROR_SUCCESS) return nullptr;
  return std::make_unique<Win32RegistryKey>(key);
}

}  // namespace dravik::platform::win32
