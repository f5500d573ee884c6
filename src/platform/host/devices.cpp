// Placeholder: no device opens until the disk images land.
#include "platform/host/devices.h"

namespace dravik::platform::host {
namespace {
class NoDevices final : public Devices {
 public:
  std::unique_ptr<Device> openA(const std::string&, std::uint32_t, std::uint32_t, std::uint32_t) override { return nullptr; }
  std::unique_ptr<Device> openW(const std::u16string&, std::uint32_t, std::uint32_t, std::uint32_t) override { return nullptr; }
  bool lookUpPositioning() override { return true; }
};
}  // namespace
std::unique_ptr<Devices> MakeDevices(const Machine&) { return std::make_unique<NoDevices>(); }
}  // namespace dravik::platform::host
