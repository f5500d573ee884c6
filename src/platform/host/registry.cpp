// Registry port over registry.reg, read afresh on every open so that a test may change the
// file between calls, as another program may change the registry.
#include "platform/host/sim/encoding.h"
#include "platform/host/host_ports.h"
#include "platform/host/sim/reg_file.h"

namespace dravik::platform::host {

namespace {

class HostKey final : public RegistryKey {
 public:
  explicit HostKey(RegFileKey key) : key_(std::move(key)) {}

  RegistryValue query(const std::u16string& name, std::uint32_t capacityBytes) override {
    RegistryValue out;
    const auto it = key_.values.find(Fold(name));
    if (it == key_.values.end()) {
      out.status = QueryStatus::Missing;
      return out;
    }
    out.type = it->second.type;
    if (it->second.data.size() > capacityBytes) {
      out.status = QueryStatus::MoreData;
      return out;
    }
    out.status = QueryStatus::Ok;
    out.data = it->second.data;
    return out;
  }

 private:
  RegFileKey key_;
};

class HostRegistry final : public Registry {
 public:
  explicit HostRegistry(const Machine& machine) : machine_(machine) {}

  std::unique_ptr<RegistryKey> open(Hive hive, const std::u16string& subkey,
                                    std::uint32_t /*access*/) override {
    if (!machine_.present()) return nullptr;
    // A missing file, or one that is no registry file, is an empty registry.
    const auto bytes = ReadHostFile(machine_.file("registry.reg"));
    const RegFile file = bytes ? RegFile::Parse(*bytes).value_or(RegFile{}) : RegFile{};
    const RegFileKey* key = file.find(hive, subkey);
    if (key == nullptr) return nullptr;
    return std::make_unique<HostKey>(*key);
  }

 private:
  const Machine& machine_;
};

}  // namespace

std::unique_ptr<Registry> MakeRegistry(const Machine& machine) {
  return std::make_unique<HostRegistry>(machine);
}

}  // namespace dravik::platform::host
