// Placeholder: no WMI locator until the simulated WMI lands.
#include "platform/host/wmi.h"

namespace dravik::platform::host {
namespace {
class NoWmi final : public Wmi {
 public:
  std::int32_t coInitialize() override { return 0; }
  void coUninitialize() override {}
  std::unique_ptr<WmiLocator> createLocator() override { return nullptr; }
};
}  // namespace
std::unique_ptr<Wmi> MakeWmi(const Machine&) { return std::make_unique<NoWmi>(); }
}  // namespace dravik::platform::host
