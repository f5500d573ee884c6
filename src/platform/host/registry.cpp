// Registry port over registry.reg. The file is read (indexed) once per process and kept while it
// stays as it is; a change to it (its size, time or inode) is read anew at the next open, so a
// test (or a person) may still change it between calls, as another program may change the
// registry.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>
#include <map>
#include <mutex>

#include "platform/host/code_page.h"
#include "platform/host/host_ports.h"
#include "platform/host/machine_file.h"
#include "platform/host/notices.h"
#include "platform/host/sim/encoding.h"
#include "platform/host/sim/reg_file.h"

namespace dravik::platform::host {

namespace {

class HostKey final : public RegistryKey {
 public:
  HostKey(std::shared_ptr<const RegFile> file, const RegFileKey& key)
      : file_(std::move(file)), key_(key) {}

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
      out.needed = static_cast<std::uint32_t>(it->second.data.size());
      return out;
    }
    out.status = QueryStatus::Ok;
    out.data = it->second.data;
    return out;
  }

 private:
  std::shared_ptr<const RegFile> file_;  // keeps key_ alive
  const RegFileKey& key_;
};

struct Stamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t seconds = 0, nanoseconds = 0;
  bool operator==(const Stamp&) const = default;
};

struct Cached {
  Stamp stamp;
  RegistryFile loaded;
};

// Function statics: the library reads the registry while it is being loaded, before the
// globals of this file would be made.
std::mutex& CacheMutex() {
  static std::mutex mutex;
  return mutex;
}
std::map<std::string, Cached>& Cache() {
  static std::map<std::string, Cached> cache;
  return cache;
}

RegistryFile Read(const std::string& path) {
  RegistryFile out;
  const auto bytes = ReadMachineFile(path);
  if (!bytes) {
    out.problem = MachineFileProblem(path);
    out.file = std::make_shared<const RegFile>();
    return out;
  }
  out.present = true;
  out.file = std::make_shared<const RegFile>(RegFile::Parse(*bytes));
  if (NoticesOn(NoticeKind::Registry))
    for (const auto& p : out.file->problems())
      Notice(NoticeKind::Registry, path + ":" + std::to_string(p.line) + ": " + p.what);
  return out;
}

class HostRegistry final : public Registry {
 public:
  explicit HostRegistry(const Machine& machine) : machine_(machine) {}

  std::unique_ptr<RegistryKey> open(Hive hive, const std::u16string& subkey,
                                    std::uint32_t /*access*/) override {
    if (!machine_.present()) return nullptr;
    const RegistryFile loaded = LoadRegistryFile(machine_.file("registry.reg"));
    const RegFileKey* key = loaded.file->find(hive, Wow64Path(*loaded.file, hive, subkey));
    if (key == nullptr) return nullptr;
    return std::make_unique<HostKey>(loaded.file, *key);
  }

 private:
  const Machine& machine_;
};

}  // namespace

std::string MachineFileProblem(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  if (ReadMachineFile(path)) return {};
  if (st.st_size > (off_t{64} << 20)) return "larger than a machine file can be (64 MiB)";
  return errno != 0 ? std::strerror(errno) : "it cannot be read";
}

RegistryFile LoadRegistryFile(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    RegistryFile missing;
    missing.problem = std::strerror(errno);
    missing.file = std::make_shared<const RegFile>();
    return missing;
  }
  const Stamp stamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
  std::lock_guard lock(CacheMutex());
  auto& cache = Cache();
  const auto it = cache.find(path);
  if (it != cache.end() && it->second.stamp == stamp) return it->second.loaded;
  Cached fresh{stamp, Read(path)};
  cache[path] = fresh;
  return fresh.loaded;
}

namespace {

// A code page number kept as decimal text; nothing for another type or text.
std::optional<std::uint32_t> CodePageValue(const Machine& machine, std::u16string_view name) {
  if (!machine.present()) return std::nullopt;
  const RegistryFile loaded = LoadRegistryFile(machine.file("registry.reg"));
  const RegFileKey* key =
      loaded.file->find(Hive::LocalMachine, u"SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage");
  if (key == nullptr) return std::nullopt;
  const auto it = key->values.find(Fold(name));
  if (it == key->values.end() || (it->second.type != win::kRegSz && it->second.type != win::kRegExpandSz))
    return std::nullopt;
  RegistryValue value;
  value.data = it->second.data;
  const std::u16string text = value.text();
  std::uint32_t number = 0;
  if (text.empty() || text.size() > 5) return std::nullopt;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
    number = number * 10 + (c - u'0');
  }
  return number;
}

}  // namespace

const CodePage& AnsiCodePage(const Machine& machine) {
  return CodePage::Get(CodePageValue(machine, u"ACP").value_or(1252));
}

std::uint32_t OemCodePage(const Machine& machine) { return CodePageValue(machine, u"OEMCP").value_or(437); }

std::unique_ptr<Registry> MakeRegistry(const Machine& machine) {
  return std::make_unique<HostRegistry>(machine);
}

}  // namespace dravik::platform::host
