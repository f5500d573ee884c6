#include "fake_platform.h"

#include <algorithm>
#include <cstring>

namespace dravik::testing {

using namespace platform;

bool Faults::hit(const std::string& step) {
  ++calls_[step];
  auto it = steps_.find(step);
  if (it == steps_.end()) return false;
  if (auto skip = skips_.find(step); skip != skips_.end() && skip->second > 0) {
    --skip->second;
    return false;
  }
  if (it->second < 0) return true;
  if (it->second == 0) return false;
  --it->second;
  return true;
}

int Faults::calls(const std::string& step) const {
  auto it = calls_.find(step);
  return it == calls_.end() ? 0 : it->second;
}

std::vector<std::string> Faults::called() const {
  std::vector<std::string> steps;
  for (const auto& [step, count] : calls_) steps.push_back(step);
  return steps;
}

std::string Accounting::describe() const {
  std::string out;
  const std::pair<const char*, int> counts[] = {
      {"devices", devices},       {"files", files},   {"searches", searches},
      {"processes", processes},   {"keys", keys},     {"comInitialized", comInitialized},
      {"wmiObjects", wmiObjects}, {"libraries", libraries}};
  for (const auto& [name, n] : counts)
    if (n != 0) out += (out.empty() ? "" : " ") + std::string(name) + "=" + std::to_string(n);
  return out;
}

std::u16string Fold(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (char16_t c : text) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c == u'/') c = u'\\';
    // Windows reads "a\\b" as "a\b"; only a leading "\\" (a device or share) stays whole.
    if (c == u'\\' && out.size() >= 2 && out.back() == u'\\') continue;
    out.push_back(c);
  }
  return out;
}

std::u16string Widen(std::string_view text) {
  std::u16string out;
  for (char c : text) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
  return out;
}

std::string Narrow(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) out.push_back(c < 0x100 ? static_cast<char>(c) : '?');
  return out;
}

namespace {

std::u16string KeyPath(Hive hive, const std::u16string& key) {
  return (hive == Hive::LocalMachine ? u"hklm\\" : u"hkcu\\") + Fold(key);
}

std::u16string ParentOf(const std::u16string& folded) {
  const auto slash = folded.find_last_of(u'\\');
  return slash == std::u16string::npos ? std::u16string() : folded.substr(0, slash);
}

// Matches "*.*" and "*" (all the library uses) and otherwise compares exactly.
bool PatternMatches(const std::u16string& pattern, const std::u16string& name) {
  return pattern == u"*.*" || pattern == u"*" || Fold(pattern) == Fold(name);
}

}  // namespace

struct FakePlatform::Impl {
  explicit Impl(FakePlatform& m)
      : devices(m), files(m), processes(m), registry(m), debugger(m), wmi(m), system(m),
        profiles(m), libraries(m) {}

  // Every object the fake hands out counts itself while it lives.
  struct Counted {
    explicit Counted(int& counter) : counter_(counter) { ++counter_; }
    ~Counted() { --counter_; }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
    int& counter_;
  };
  // A handle counts in its kind and in the total.
  struct CountedHandle {
    CountedHandle(Accounting& a, int Accounting::*kind) : kind_(a.*kind), total_(a.handles) {}
    Counted kind_, total_;
  };

  struct DeviceImpl final : Device, CountedHandle {
    DeviceImpl(FakePlatform& m, FakeDisk& d, std::string n)
        : CountedHandle(m.open, &Accounting::devices), m_(m), d_(d), name_(std::move(n)) {}
    IoResult read(std::span<std::uint8_t> out) override {
      if (m_.faults.hit("device.read")) return {false, 0};
      const std::uint64_t avail = pos_ < d_.bytes.size() ? d_.bytes.size() - pos_ : 0;
      auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(avail, out.size()));
      if (m_.faults.hit("device.shortRead")) n = n > 0 ? n - 1 : 0;
      if (n > 0) std::memcpy(out.data(), d_.bytes.data() + pos_, n);
      if (n > 0) d_.reads.emplace_back(pos_, n);
      pos_ += n;
      return {true, n};
    }
    IoResult write(std::span<const std::uint8_t> in) override {
      if (m_.faults.hit("device.write")) return {false, 0};
      auto n = static_cast<std::uint32_t>(in.size());
      if (m_.faults.hit("device.shortWrite")) n = n > 0 ? n - 1 : 0;
      if (d_.bytes.size() < pos_ + n) d_.bytes.resize(pos_ + n);
      std::memcpy(d_.bytes.data() + pos_, in.data(), n);
      pos_ += n;
      return {true, n};
    }
    bool flush() override { return !m_.faults.hit("device.flush"); }
    bool seek(std::uint64_t offset) override {
      if (m_.faults.hit("device.seek")) return false;
      pos_ = offset;
      return true;
    }
    std::optional<std::uint64_t> diskSize() override {
      if (m_.faults.hit("device.diskSize")) return std::nullopt;
      return d_.bytes.size();
    }
    std::optional<DriveLayout> driveLayout(std::uint32_t bufferBytes) override {
      if (m_.faults.hit("device.driveLayout") || !d_.layout) return std::nullopt;
      // DRIVE_LAYOUT_INFORMATION: an 8-byte header and 32 bytes per entry.
      if (8 + 32 * d_.layout->entries.size() > bufferBytes) return std::nullopt;
      return d_.layout;
    }
    bool lockVolume() override {
      d_.volumeCalls.push_back("lock");
      return !m_.faults.hit("device.lockVolume") && !d_.lockFails;
    }
    bool dismountVolume() override {
      d_.volumeCalls.push_back("dismount");
      return !m_.faults.hit("device.dismountVolume") && !d_.dismountFails;
    }
    bool unlockVolume() override {
      d_.volumeCalls.push_back("unlock");
      return !m_.faults.hit("device.unlockVolume") && !d_.unlockFails;
    }
    FakePlatform& m_;
    FakeDisk& d_;
    std::string name_;
    std::uint64_t pos_ = 0;
  };

  struct DevicesImpl final : Devices {
    explicit DevicesImpl(FakePlatform& m) : m_(m) {}
    std::unique_ptr<Device> open(const std::u16string& path, const std::string& step) {
      if (m_.faults.hit(step)) return nullptr;
      auto it = m_.disks_.find(Fold(path));
      if (it == m_.disks_.end()) return nullptr;
      return std::make_unique<DeviceImpl>(m_, it->second, Narrow(path));
    }
    std::unique_ptr<Device> openA(const std::string& path, std::uint32_t, std::uint32_t,
                                  std::uint32_t) override {
      return open(Widen(path), "devices.openA");
    }
    std::unique_ptr<Device> openW(const std::u16string& path, std::uint32_t, std::uint32_t,
                                  std::uint32_t) override {
      return open(path, "devices.openW");
    }
    bool lookUpPositioning() override {
      ++m_.positioningLookups;
      return !m_.faults.hit("devices.lookUpPositioning") && m_.positioningAvailable;
    }
    FakePlatform& m_;
  };

  struct FileImpl final : File, CountedHandle {
    FileImpl(FakePlatform& m, std::u16string key)
        : CountedHandle(m.open, &Accounting::files), m_(m), key_(std::move(key)) {}
    FakeFile* f() {
      auto it = m_.files_.find(key_);
      return it == m_.files_.end() ? nullptr : &it->second;
    }
    IoResult read(std::span<std::uint8_t> out) override {
      FakeFile* file = f();
      if (!file || m_.faults.hit("file.read")) return {false, 0};
      const std::uint64_t avail = pos_ < file->bytes.size() ? file->bytes.size() - pos_ : 0;
      const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(avail, out.size()));
      if (n > 0) std::memcpy(out.data(), file->bytes.data() + pos_, n);
      pos_ += n;
      return {true, n};
    }
    IoResult write(std::span<const std::uint8_t> in) override {
      FakeFile* file = f();
      if (!file || m_.faults.hit("file.write")) return {false, 0};
      auto n = static_cast<std::uint32_t>(in.size());
      if (m_.faults.hit("file.shortWrite")) n = n > 0 ? n - 1 : 0;
      if (file->bytes.size() < pos_ + n) file->bytes.resize(pos_ + n);
      if (n > 0) std::memcpy(file->bytes.data() + pos_, in.data(), n);
      pos_ += n;
      return {true, n};
    }
    bool seek(std::uint64_t offset) override {
      if (m_.faults.hit("file.seek")) return false;
      pos_ = offset;
      return true;
    }
    std::optional<std::uint64_t> size() override {
      FakeFile* file = f();
      if (!file || m_.faults.hit("file.size")) return std::nullopt;
      return file->bytes.size();
    }
    bool close() override { return !m_.faults.hit("file.close"); }
    FakePlatform& m_;
    std::u16string key_;
    std::uint64_t pos_ = 0;
  };

  struct SearchImpl final : DirectorySearch, CountedHandle {
    SearchImpl(FakePlatform& m, std::vector<FindData> entries)
        : CountedHandle(m.open, &Accounting::searches), m_(m), entries_(std::move(entries)) {}
    bool next(FindData& out) override {
      if (m_.faults.hit("search.next") || index_ >= entries_.size()) return false;
      out = entries_[index_++];
      return true;
    }
    FakePlatform& m_;
    std::vector<FindData> entries_;
    std::size_t index_ = 0;
  };

  struct FilesImpl final : Files {
    explicit FilesImpl(FakePlatform& m) : m_(m) {}
    bool existsW(const std::u16string& path) override {
      return !m_.faults.hit("files.existsW") && m_.hasFile(path);
    }
    bool existsA(const std::string& path) override {
      return !m_.faults.hit("files.existsA") && m_.hasFile(Widen(path));
    }
    std::uint32_t getAttributesW(const std::u16string& path) override {
      if (m_.faults.hit("files.getAttributesW")) return win::kInvalidFileAttributes;
      auto it = m_.files_.find(Fold(path));
      return it == m_.files_.end() ? win::kInvalidFileAttributes : it->second.attributes;
    }
    std::uint32_t getAttributesA(const std::string& path) override {
      if (m_.faults.hit("files.getAttributesA")) return win::kInvalidFileAttributes;
      auto it = m_.files_.find(Fold(Widen(path)));
      return it == m_.files_.end() ? win::kInvalidFileAttributes : it->second.attributes;
    }
    bool setAttributes(const std::u16string& path, std::uint32_t attributes, const char* step) {
      auto it = m_.files_.find(Fold(path));
      if (it == m_.files_.end() || m_.faults.hit(step)) return false;
      const bool dir = it->second.directory;
      it->second.attributes = dir ? (attributes == win::kFileAttributeNormal
                                         ? win::kFileAttributeDirectory
                                         : attributes | win::kFileAttributeDirectory)
                                  : attributes;
      return true;
    }
    bool setAttributesW(const std::u16string& path, std::uint32_t a) override {
      return setAttributes(path, a, "files.setAttributesW");
    }
    bool setAttributesA(const std::string& path, std::uint32_t a) override {
      return setAttributes(Widen(path), a, "files.setAttributesA");
    }
    bool remove(const std::u16string& path, bool directory, const char* step) {
      auto key = Fold(path);
      while (key.size() > 3 && key.back() == u'\\') key.pop_back();
      auto it = m_.files_.find(key);
      if (it == m_.files_.end() || it->second.directory != directory || m_.faults.hit(step))
        return false;
      if (it->second.attributes & win::kFileAttributeReadOnly) return false;
      // A link goes as itself, whatever is seen through it.
      if (directory && !(it->second.attributes & win::kFileAttributeReparsePoint)) {
        for (const auto& [k, v] : m_.files_)
          if (ParentOf(k) == key) return false;  // not empty
      }
      m_.files_.erase(it);
      return true;
    }
    bool deleteW(const std::u16string& path) override { return remove(path, false, "files.deleteW"); }
    bool deleteA(const std::string& path) override { return remove(Widen(path), false, "files.deleteA"); }
    bool removeDirectoryA(const std::string& path) override {
      return remove(Widen(path), true, "files.removeDirectoryA");
    }
    std::unique_ptr<File> openW(const std::u16string& path, std::uint32_t, std::uint32_t,
                                std::uint32_t creation, std::uint32_t attributes) override {
      if (m_.faults.hit("files.openW")) return nullptr;
      const auto key = Fold(path);
      auto it = m_.files_.find(key);
      if (creation == win::kCreateNew) {
        if (it != m_.files_.end()) return nullptr;
        FakeFile f;
        f.attributes = attributes;
        m_.files_[key] = f;
      } else if (it == m_.files_.end() || it->second.directory) {
        return nullptr;
      }
      return std::make_unique<FileImpl>(m_, key);
    }
    std::unique_ptr<DirectorySearch> findA(const std::string& pattern) override {
      if (m_.faults.hit("files.findA")) return nullptr;
      auto folded = Fold(Widen(pattern));
      const auto slash = folded.find_last_of(u'\\');
      if (slash == std::u16string::npos) return nullptr;
      const std::u16string dir = folded.substr(0, slash);
      const std::u16string mask = folded.substr(slash + 1);
      auto d = m_.files_.find(dir);
      if (d == m_.files_.end() || !d->second.directory) return nullptr;
      std::vector<FindData> entries{{win::kFileAttributeDirectory, "."},
                                    {win::kFileAttributeDirectory, ".."}};
      for (const auto& [k, v] : m_.files_) {
        if (ParentOf(k) != dir) continue;
        const std::u16string name = v.directory ? k.substr(dir.size() + 1) : k.substr(dir.size() + 1);
        if (!PatternMatches(mask, name)) continue;
        entries.push_back({v.attributes, Narrow(originalName(k))});
      }
      return std::make_unique<SearchImpl>(m_, std::move(entries));
    }
    std::u16string originalName(const std::u16string& key) {
      auto it = m_.impl_->originalNames.find(key);
      const std::u16string& full = it == m_.impl_->originalNames.end() ? key : it->second;
      return full.substr(full.find_last_of(u'\\') + 1);
    }
    std::uint32_t driveTypeW(const std::u16string& root) override {
      if (root.empty()) return win::kDriveNoRootDir;
      char16_t letter = root[0];
      if (letter >= u'a' && letter <= u'z') letter = static_cast<char16_t>(letter - u'a' + u'A');
      return m_.usedDriveLetters.count(std::u16string(1, letter)) ? win::kDriveFixed
                                                                  : win::kDriveNoRootDir;
    }
    FakePlatform& m_;
  };

  struct ProcessImpl final : Process, CountedHandle {
    ProcessImpl(FakePlatform& m, std::size_t launch, const ProgramScript& s)
        : CountedHandle(m.open, &Accounting::processes), m_(m), launch_(launch), results_(s.waitResults) {}
    std::uint32_t wait(std::uint32_t timeoutMs) override {
      m_.launches[launch_].waits.push_back(timeoutMs);
      if (m_.faults.hit("process.wait")) return win::kWaitFailed;
      if (results_.empty()) return win::kWaitObject0;
      const std::uint32_t r = results_.front();
      if (results_.size() > 1) results_.erase(results_.begin());
      return r;
    }
    FakePlatform& m_;
    std::size_t launch_;
    std::vector<std::uint32_t> results_;
  };

  struct ProcessesImpl final : Processes {
    explicit ProcessesImpl(FakePlatform& m) : m_(m) {}
    std::unique_ptr<Process> shellExecute(const LaunchRecord& record) override {
      m_.launches.push_back({record, {}});
      const ProgramScript& script = m_.programs_[Fold(record.file)];
      if (!script.starts || m_.faults.hit("processes.shellExecute")) return nullptr;
      if (script.onStart) script.onStart();
      return std::make_unique<ProcessImpl>(m_, m_.launches.size() - 1, script);
    }
    FakePlatform& m_;
  };

  struct KeyImpl final : RegistryKey, CountedHandle {
    KeyImpl(FakePlatform& m, std::u16string path)
        : CountedHandle(m.open, &Accounting::keys), m_(m), path_(std::move(path)) {}
    RegistryValue query(const std::u16string& name, std::uint32_t capacity) override {
      if (m_.faults.hit("registry.query")) return {QueryStatus::Failed, 0, {}};
      auto& values = m_.registry_[path_];
      auto it = values.find(Fold(name));
      if (it == values.end()) return {QueryStatus::Missing, 0, {}};
      RegistryValue v = it->second;
      if (v.data.size() > capacity)
        return {QueryStatus::MoreData, v.type, {}, static_cast<std::uint32_t>(v.data.size())};
      return v;
    }
    FakePlatform& m_;
    std::u16string path_;
  };

  struct RegistryImpl final : Registry {
    explicit RegistryImpl(FakePlatform& m) : m_(m) {}
    std::unique_ptr<RegistryKey> open(Hive hive, const std::u16string& subkey, std::uint32_t) override {
      if (m_.faults.hit("registry.open")) return nullptr;
      const auto path = KeyPath(hive, subkey);
      if (!m_.registry_.count(path)) return nullptr;
      return std::make_unique<KeyImpl>(m_, path);
    }
    FakePlatform& m_;
  };

  struct DebuggerImpl final : Debugger {
    explicit DebuggerImpl(FakePlatform& m) : m_(m) {}
    void outputW(std::u16string_view text) override { m_.wideOutput.emplace_back(text); }
    void outputA(std::string_view text) override { m_.narrowOutput.emplace_back(text); }
    FakePlatform& m_;
  };

  struct WmiObjectImpl final : WmiObject, Counted {
    WmiObjectImpl(FakePlatform& m, WmiInstance i) : Counted(m.open.wmiObjects), m_(m), i_(std::move(i)) {}
    ~WmiObjectImpl() override { m_.wmiReleases.push_back("object"); }
    bool get(const std::u16string& property, Variant& out) override {
      if (m_.faults.hit("wmi.get")) return false;
      auto it = i_.find(property);
      if (it == i_.end()) return false;
      out = it->second;
      return true;
    }
    FakePlatform& m_;
    WmiInstance i_;
  };

  struct WmiEnumImpl final : WmiEnumerator, Counted {
    WmiEnumImpl(FakePlatform& m, std::vector<WmiInstance> list)
        : Counted(m.open.wmiObjects), m_(m), list_(std::move(list)) {}
    ~WmiEnumImpl() override { m_.wmiReleases.push_back("enumerator"); }
    std::unique_ptr<WmiObject> next() override {
      if (m_.faults.hit("wmi.next") || index_ >= list_.size()) return nullptr;
      return std::make_unique<WmiObjectImpl>(m_, list_[index_++]);
    }
    FakePlatform& m_;
    std::vector<WmiInstance> list_;
    std::size_t index_ = 0;
  };

  struct WmiServicesImpl final : WmiServices, Counted {
    WmiServicesImpl(FakePlatform& m, std::u16string ns) : Counted(m.open.wmiObjects), m_(m), ns_(std::move(ns)) {}
    ~WmiServicesImpl() override { m_.wmiReleases.push_back("services"); }
    bool setProxyBlanket() override { return !m_.faults.hit("wmi.setProxyBlanket"); }
    std::unique_ptr<WmiEnumerator> execQuery(const std::u16string& query) override {
      m_.wmiQueries.push_back(ns_ + u"|" + query);
      if (m_.faults.hit("wmi.execQuery")) return nullptr;
      const auto from = Fold(query).rfind(u"from ");
      std::u16string cls = from == std::u16string::npos ? query : query.substr(from + 5);
      return std::make_unique<WmiEnumImpl>(m_, m_.wmiClass(ns_, cls));
    }
    FakePlatform& m_;
    std::u16string ns_;
  };

  struct WmiLocatorImpl final : WmiLocator, Counted {
    explicit WmiLocatorImpl(FakePlatform& m) : Counted(m.open.wmiObjects), m_(m) {}
    ~WmiLocatorImpl() override { m_.wmiReleases.push_back("locator"); }
    std::unique_ptr<WmiServices> connectServer(const std::u16string& ns) override {
      if (m_.faults.hit("wmi.connectServer")) return nullptr;
      return std::make_unique<WmiServicesImpl>(m_, ns);
    }
    FakePlatform& m_;
  };

  struct WmiImpl final : Wmi {
    explicit WmiImpl(FakePlatform& m) : m_(m) {}
    std::int32_t coInitialize() override {
      if (m_.faults.hit("wmi.coInitialize")) return static_cast<std::int32_t>(0x8007000Eu);
      if (m_.callerInMultithreadedApartment) return static_cast<std::int32_t>(0x80010106u);
      return ++m_.open.comInitialized > 1 ? 1 : 0;  // S_FALSE when already initialised
    }
    void coUninitialize() override {
      --m_.open.comInitialized;
      m_.wmiReleases.push_back("CoUninitialize");
    }
    std::unique_ptr<WmiLocator> createLocator() override {
      if (m_.faults.hit("wmi.createLocator")) return nullptr;
      return std::make_unique<WmiLocatorImpl>(m_);
    }
    FakePlatform& m_;
  };

  struct SystemImpl final : System {
    explicit SystemImpl(FakePlatform& m) : m_(m) {}
    std::u16string moduleFileName(std::uintptr_t) override {
      if (m_.faults.hit("system.moduleFileName")) return {};
      return m_.moduleFile;
    }
    void sleep(std::uint32_t ms) override { m_.sleeps.push_back(ms); }
    std::optional<OsVersion> version() override {
      if (m_.faults.hit("system.version")) return std::nullopt;
      return m_.osVersion;
    }
    std::optional<std::int32_t> userGeoId(int) override {
      if (m_.faults.hit("system.userGeoId") || !m_.geoFunctionsPresent) return std::nullopt;
      return m_.userGeo;
    }
    bool geoInfoA(std::int32_t id, int, std::span<char> buffer, std::uint16_t) override {
      if (m_.faults.hit("system.geoInfoA") || !m_.geoFunctionsPresent) return false;
      ++m_.geoInfoCalls;
      auto it = m_.geoIso3.find(id);
      if (it == m_.geoIso3.end() || it->second.size() >= buffer.size()) return true;  // fails, buffer left
      std::memcpy(buffer.data(), it->second.c_str(), it->second.size() + 1);
      return true;
    }
    std::u16string ansiToWide(std::string_view text) override { return Widen(text); }
    std::string wideToAnsi(std::u16string_view text) override {
      if (!m_.doubleByteAnsi) return Narrow(text);
      std::string out;
      for (const char16_t c : text) {
        if (c > 0xFF) out += "\x82\xA0";
        else out.push_back(static_cast<char>(c));
      }
      return out;
    }
    std::u16string systemDirectory() override { return m_.systemDirectory; }
    std::u16string windowsDirectory() override { return m_.windowsDirectory; }
    std::u16string librarySystemDirectory() override { return m_.librarySystemDirectory; }
    FakePlatform& m_;
  };

  struct ProfilesImpl final : Profiles {
    explicit ProfilesImpl(FakePlatform& m) : m_(m) {}
    std::u16string getString(const std::u16string& section, const std::u16string& key,
                             const std::u16string& def, std::uint32_t size,
                             const std::u16string& file) override {
      std::u16string value = def;
      if (m_.hasFile(file)) {
        auto it = m_.profiles_.find(Fold(file) + u"|" + Fold(section) + u"|" + Fold(key));
        if (it != m_.profiles_.end()) value = it->second;
      }
      if (size == 0) return {};
      if (value.size() > size - 1) value.resize(size - 1);
      return value;
    }
    FakePlatform& m_;
  };

  struct LibraryImpl final : DynamicLibrary, Counted {
    LibraryImpl(FakePlatform& m, std::map<std::string, void*> s)
        : Counted(m.open.libraries), m_(m), s_(std::move(s)) {}
    void* symbol(const char* name) override {
      if (m_.faults.hit("library.symbol")) return nullptr;
      auto it = s_.find(name);
      return it == s_.end() ? nullptr : it->second;
    }
    FakePlatform& m_;
    std::map<std::string, void*> s_;
  };

  struct LibrariesImpl final : Libraries {
    explicit LibrariesImpl(FakePlatform& m) : m_(m) {}
    std::unique_ptr<DynamicLibrary> load(const std::u16string& path) override {
      m_.libraryLoads.push_back(path);
      if (m_.faults.hit("libraries.load")) return nullptr;
      for (const auto& [p, symbols] : m_.libraryFiles)
        if (Fold(p) == Fold(path)) return std::make_unique<LibraryImpl>(m_, symbols);
      return nullptr;
    }
    FakePlatform& m_;
  };

  DevicesImpl devices;
  FilesImpl files;
  ProcessesImpl processes;
  RegistryImpl registry;
  DebuggerImpl debugger;
  WmiImpl wmi;
  SystemImpl system;
  ProfilesImpl profiles;
  LibrariesImpl libraries;
  std::map<std::u16string, std::u16string> originalNames;  // folded path -> path as added
};

FakePlatform::FakePlatform() : impl_(std::make_unique<Impl>(*this)) {}
FakePlatform::~FakePlatform() = default;

Platform FakePlatform::ports() {
  return Platform{impl_->devices, impl_->files,   impl_->processes, impl_->registry, impl_->debugger,
                  impl_->wmi,     impl_->system,  impl_->profiles,  impl_->libraries};
}

void FakePlatform::createKey(Hive hive, const std::u16string& key) { registry_[KeyPath(hive, key)]; }

void FakePlatform::setValue(Hive hive, const std::u16string& key, const std::u16string& name,
                            std::uint32_t type, std::vector<std::uint8_t> data) {
  registry_[KeyPath(hive, key)][Fold(name)] = RegistryValue{QueryStatus::Ok, type, std::move(data)};
}

void FakePlatform::setDword(Hive hive, const std::u16string& key, const std::u16string& name,
                            std::uint32_t value) {
  std::vector<std::uint8_t> data(4);
  for (int i = 0; i < 4; ++i) data[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
  setValue(hive, key, name, win::kRegDword, std::move(data));
}

void FakePlatform::setString(Hive hive, const std::u16string& key, const std::u16string& name,
                             const std::u16string& value) {
  std::vector<std::uint8_t> data;
  for (char16_t c : value) {
    data.push_back(static_cast<std::uint8_t>(c & 0xFF));
    data.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  data.push_back(0);
  data.push_back(0);
  setValue(hive, key, name, win::kRegSz, std::move(data));
}

void FakePlatform::addFile(const std::u16string& path, std::vector<std::uint8_t> bytes,
                           std::uint32_t attributes) {
  FakeFile f;
  f.bytes = std::move(bytes);
  f.attributes = attributes;
  files_[Fold(path)] = std::move(f);
  impl_->originalNames[Fold(path)] = path;
}

void FakePlatform::addDirectory(const std::u16string& path, std::uint32_t attributes) {
  FakeFile f;
  f.directory = true;
  f.attributes = attributes | win::kFileAttributeDirectory;
  auto key = Fold(path);
  while (key.size() > 3 && key.back() == u'\\') key.pop_back();
  files_[key] = std::move(f);
  impl_->originalNames[key] = path;
}

bool FakePlatform::hasFile(const std::u16string& path) const {
  auto key = Fold(path);
  while (key.size() > 3 && key.back() == u'\\') key.pop_back();
  return files_.count(key) != 0;
}

const FakeFile* FakePlatform::file(const std::u16string& path) const {
  auto it = files_.find(Fold(path));
  return it == files_.end() ? nullptr : &it->second;
}

void FakePlatform::setProfile(const std::u16string& file, const std::u16string& section,
                              const std::u16string& key, const std::u16string& value) {
  profiles_[Fold(file) + u"|" + Fold(section) + u"|" + Fold(key)] = value;
}

std::vector<std::string> FakePlatform::traceLines() const {
  std::vector<std::string> lines;
  auto collect = [&lines](const auto& pieces) {
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      const bool isBreak = pieces[i].size() == 1 && pieces[i][0] == '\n';
      if (isBreak) continue;
      std::string text;
      for (auto c : pieces[i]) text.push_back(static_cast<unsigned>(c) < 0x100 ? static_cast<char>(c) : '?');
      const bool followed = i + 1 < pieces.size() && pieces[i + 1].size() == 1 && pieces[i + 1][0] == '\n';
      lines.push_back(followed ? text : text + "<no line break>");
    }
  };
  collect(wideOutput);
  collect(narrowOutput);
  return lines;
}

FakeLibrary::FakeLibrary(bool tracing) {
  if (tracing) machine.createKey(Hive::LocalMachine, u"Software\\Vennor\\Lumaset");
  reload();
}

void FakeLibrary::reload() { lib = std::make_unique<Library>(machine.ports()); }

}  // namespace dravik::testing
