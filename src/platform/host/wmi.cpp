#include "platform/host/wmi.h"

#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/host/environment.h"
#include "platform/host/machine_file.h"
#include "platform/host/sim/encoding.h"
#include "platform/host/sim/smbios_dump.h"
#include "platform/host/sim/wmi_ini.h"

namespace dravik::platform::host {

namespace {

constexpr std::int32_t kEOutOfMemory = static_cast<std::int32_t>(0x8007000Eu);
constexpr std::int32_t kSFalse = 1;

// Whether DRAVIK_WMI_FAIL names `step`.
bool Fails(std::u16string_view step) {
  const auto list = environment::FailingWmiSteps();
  if (!list) return false;
  const std::u16string names = Utf8ToWide(*list);
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = names.find(u',', start);
    std::u16string_view name = std::u16string_view(names).substr(start, end - start);
    while (!name.empty() && name.front() == u' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == u' ') name.remove_suffix(1);
    if (EqualsFolded(name, step)) return true;
    if (end == std::u16string::npos) return false;
    start = end + 1;
  }
}

// A file that cannot be read gives no instance, as a missing one does.
std::vector<std::uint8_t> ReadFile(const std::string& path) {
  return ReadMachineFile(path).value_or(std::vector<std::uint8_t>{});
}

struct Instance {
  std::vector<std::pair<std::u16string, Variant>> properties;
  // A property of the class that the instance leaves unset reads as VT_NULL, as WMI gives it;
  // otherwise an unknown name fails the Get, as WBEM_E_NOT_FOUND does.
  bool unsetIsNull = false;
};

class HostWmiObject final : public WmiObject {
 public:
  explicit HostWmiObject(Instance instance) : instance_(std::move(instance)) {}

  bool get(const std::u16string& property, Variant& out) override {
    for (const auto& [name, value] : instance_.properties) {
      if (EqualsFolded(name, property)) {
        out = value;
        return true;
      }
    }
    if (!instance_.unsetIsNull) return false;
    out = Variant{win::kVtNull, {}, {}, 0};
    return true;
  }

 private:
  Instance instance_;
};

class HostWmiEnumerator final : public WmiEnumerator {
 public:
  explicit HostWmiEnumerator(std::vector<Instance> instances) : instances_(std::move(instances)) {}

  std::unique_ptr<WmiObject> next() override {
    if (index_ >= instances_.size()) return nullptr;
    return std::make_unique<HostWmiObject>(std::move(instances_[index_++]));
  }

 private:
  std::vector<Instance> instances_;
  std::size_t index_ = 0;
};

enum class Space { Wmi, Cimv2 };

// "SELECT * FROM Class", the one form the library sends; nothing for any other text.
std::optional<std::u16string> ClassOfQuery(std::u16string_view query) {
  auto word = [&query]() {
    while (!query.empty() && (query.front() == u' ' || query.front() == u'\t')) query.remove_prefix(1);
    std::size_t n = 0;
    while (n < query.size() && query[n] != u' ' && query[n] != u'\t') ++n;
    const std::u16string_view w = query.substr(0, n);
    query.remove_prefix(n);
    return w;
  };
  if (!EqualsFolded(word(), u"select") || word() != u"*" || !EqualsFolded(word(), u"from"))
    return std::nullopt;
  const std::u16string_view cls = word();
  if (cls.empty() || !word().empty()) return std::nullopt;
  return std::u16string(cls);
}

class HostWmiServices final : public WmiServices {
 public:
  HostWmiServices(const Machine& machine, Space space) : machine_(machine), space_(space) {}

  bool setProxyBlanket() override { return !Fails(u"SetProxyBlanket"); }

  std::unique_ptr<WmiEnumerator> execQuery(const std::u16string& query) override {
    if (Fails(u"ExecQuery")) return nullptr;
    const auto cls = ClassOfQuery(query);
    if (!cls) return nullptr;  // WBEM_E_INVALID_QUERY
    // A class that does not exist, as one without instances, yields no object.
    return std::make_unique<HostWmiEnumerator>(space_ == Space::Wmi ? SmbiosInstances(*cls)
                                                                    : CimInstances(*cls));
  }

 private:
  std::vector<Instance> SmbiosInstances(std::u16string_view cls) const {
    if (!machine_.present() || !EqualsFolded(cls, u"MSSmBios_RawSMBiosTables")) return {};
    const auto dump = ParseSmbiosDump(ReadFile(machine_.file("smbios.bin")));
    if (!dump) return {};
    Instance i;
    i.properties = {
        {u"SmbiosMajorVersion", Variant{win::kVtUi1, {}, {}, dump->major}},
        {u"SmbiosMinorVersion", Variant{win::kVtUi1, {}, {}, dump->minor}},
        {u"Size", Variant{win::kVtI4, {}, {}, static_cast<std::int64_t>(dump->table.size())}},
        {u"SMBiosData",
         Variant{static_cast<std::uint16_t>(win::kVtArray | win::kVtUi1), {}, dump->table, 0}},
    };
    return {std::move(i)};
  }

  std::vector<Instance> CimInstances(std::u16string_view cls) const {
    if (!machine_.present()) return {};
    std::vector<Instance> out;
    for (auto& section : ParseWmiIni(ReadFile(machine_.file("wmi.ini")))) {
      if (!EqualsFolded(section.className, cls)) continue;
      Instance i;
      i.unsetIsNull = true;
      // Get answers from the first line of a name.
      for (auto& p : section.properties)
        i.properties.push_back({std::move(p.name), Variant{win::kVtBstr, std::move(p.value), {}, 0}});
      out.push_back(std::move(i));
    }
    return out;
  }

  const Machine& machine_;
  Space space_;
};

class HostWmiLocator final : public WmiLocator {
 public:
  explicit HostWmiLocator(const Machine& machine) : machine_(machine) {}

  std::unique_ptr<WmiServices> connectServer(const std::u16string& nameSpace) override {
    if (Fails(u"ConnectServer")) return nullptr;
    if (EqualsFolded(nameSpace, u"ROOT\\WMI"))
      return std::make_unique<HostWmiServices>(machine_, Space::Wmi);
    if (EqualsFolded(nameSpace, u"ROOT\\cimv2"))
      return std::make_unique<HostWmiServices>(machine_, Space::Cimv2);
    return nullptr;  // WBEM_E_INVALID_NAMESPACE
  }

 private:
  const Machine& machine_;
};

class HostWmi final : public Wmi {
 public:
  explicit HostWmi(const Machine& machine) : machine_(machine) {}

  std::int32_t coInitialize() override {
    if (Fails(u"CoInitialize")) return kEOutOfMemory;
    return initialized_++ > 0 ? kSFalse : 0;
  }
  void coUninitialize() override {
    if (initialized_ > 0) --initialized_;
  }
  std::unique_ptr<WmiLocator> createLocator() override {
    if (Fails(u"CreateLocator")) return nullptr;
    return std::make_unique<HostWmiLocator>(machine_);
  }

 private:
  const Machine& machine_;
  int initialized_ = 0;
};

}  // namespace

std::unique_ptr<Wmi> MakeWmi(const Machine& machine) { return std::make_unique<HostWmi>(machine); }

}  // namespace dravik::platform::host
