// Profiles port: the ini file is read on every call, as GetPrivateProfileStringW does.
#include "platform/host/code_page.h"
#include "platform/host/host_ports.h"
#include "platform/host/machine_file.h"
#include "platform/host/sim/profile.h"

namespace dravik::platform::host {

namespace {

class HostProfiles final : public Profiles {
 public:
  explicit HostProfiles(const Machine& machine) : machine_(machine) {}

  std::u16string getString(const std::u16string& section, const std::u16string& key,
                           const std::u16string& defaultValue, std::uint32_t size,
                           const std::u16string& file) override {
    // A file that exists but cannot be read reads as one without the section, as Windows has
    // it: every value is the default.
    std::optional<ProfileFile> profile;
    if (const auto path = machine_.resolve(file))
      if (const auto bytes = ReadMachineFile(*path)) profile = ProfileFile::Parse(*bytes, [this](std::string_view text) { return AnsiCodePage(machine_).toWide(text); });
    return ProfileString(profile ? &*profile : nullptr, section, key, defaultValue, size);
  }

 private:
  const Machine& machine_;
};

}  // namespace

std::unique_ptr<Profiles> MakeProfiles(const Machine& machine) {
  return std::make_unique<HostProfiles>(machine);
}

}  // namespace dravik::platform::host
