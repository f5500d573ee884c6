/*
 * Plays a whole Windows machine in memory for tests: disks, files, processes, registry, WMI,
 * profiles and libraries are maps and lists inside FakePlatform, and the port classes in Impl
 * answer calls from them. A call typically passes a named step to Faults::hit, which can fail it
 * or run an action first, then looks its target up under a folded key. The handles it returns
 * count themselves in Accounting while they live, and file and directory handles also register in
 * Impl::holders, so later opens, removals and renames meet sharing rules. Attempts such as
 * launches, queries and sleeps are recorded for a test to read back. Handles and ports refer back
 * to the FakePlatform, so it must outlive them.
 */
#include "fake_platform.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "bytes/le.h"
#include "unicode/utf8.h"

namespace dravik::testing {

using namespace platform;

// Counts the call, runs what is due at that call number, then decides whether the step fails.
// Actions come before the verdict, so what they change is already in place when the caller goes
// on.
bool Faults::hit(const std::string& step) {
  const int call = ++calls_[step];
  if (auto acts = actions_.find(step); acts != actions_.end()) {
    // The action is emptied before it runs, so it fires once, even if it leads back into the same
    // step.
    for (auto& [when, action] : acts->second)
      if (when == call && action) std::exchange(action, nullptr)();
  }
  auto it = steps_.find(step);
  if (it == steps_.end()) return false;
  // Skips are used up before failures. With 2 skips and a failure count of 1, calls 1 and 2 pass,
  // call 3 fails and call 4 passes again.
  if (auto skip = skips_.find(step); skip != skips_.end() && skip->second > 0) {
    --skip->second;
    return false;
  }
  // A negative count fails each call from here on, zero means the planned failures are spent, and
  // a positive count goes down by one per failure.
  if (it->second < 0) return true;
  if (it->second == 0) return false;
  --it->second;
  return true;
}

// Looks up with find, so asking about a step that was not reached doesn't add it to what called()
// lists.
int Faults::calls(const std::string& step) const {
  auto it = calls_.find(step);
  return it == calls_.end() ? 0 : it->second;
}

std::vector<std::string> Faults::called() const {
  std::vector<std::string> steps;
  for (const auto& [step, count] : calls_) steps.push_back(step);
  return steps;
}

// Gives the counters that are not zero as "name=count" pairs, such as "devices=1 keys=2", and an
// empty text when all of them are zero. Negative counts show too, so one release too many is as
// visible as one too few.
std::string Accounting::describe() const {
  std::string out;
  const std::pair<const char*, int> counts[] = {
      {"devices", devices},       {"files", files},   {"directories", directories},
      {"processes", processes},   {"keys", keys},     {"comInitialized", comInitialized},
      {"wmiObjects", wmiObjects}, {"libraries", libraries}, {"wmiTurns", wmiTurns}};
  for (const auto& [name, n] : counts)
    if (n != 0) out += (out.empty() ? "" : " ") + std::string(name) + "=" + std::to_string(n);
  return out;
}

// Brings paths and names to one spelling for use as map keys: ASCII letters in lower case, slashes
// as backslashes. Letters outside ASCII keep their case. "C:/Dir//A.TXT" becomes "c:\dir\a.txt".
// Both the code that stores an entry and the code that looks it up must fold, or the entry is not
// found.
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

// One byte gives one character. The step through unsigned char keeps byte 0xE9 as U+00E9; where
// char is signed, a direct cast would give U+FFE9.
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

// Like Narrow, except that look-alikes of the path characters turn into the real ones: U+FF0E
// becomes '.', where Narrow gives '?'. A text without separators can therefore gain them in the
// narrowing.
std::string BestFitNarrow(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) {
    switch (c) {
      case u'\uFF3C': case u'\u2215': case u'\uFE68': out.push_back('\\'); break;
      case u'\uFF0F': out.push_back('/'); break;
      case u'\uFF0E': out.push_back('.'); break;
      default: out.push_back(c < 0x100 ? static_cast<char>(c) : '?');
    }
  }
  return out;
}

namespace {

// The hive prefix keeps equal subkeys of the two hives apart. Creating, setting and opening a key
// all come through here, so they agree on case and slashes.
std::u16string KeyPath(Hive hive, const std::u16string& key) {
  return (hive == Hive::LocalMachine ? u"hklm\\" : u"hkcu\\") + Fold(key);
}

// Cuts at the last backslash: "c:\a\b" gives "c:\a". An entry directly below the root gives "c:",
// without the backslash that the root's own key carries, and so does the root key "c:\" itself.
std::u16string ParentOf(const std::u16string& folded) {
  const auto slash = folded.find_last_of(u'\\');
  return slash == std::u16string::npos ? std::u16string() : folded.substr(0, slash);
}

// A folded file path as Windows takes it: "." dropped and ".." taken back (never above the
// drive), trailing backslashes cut below the root.
std::u16string PathKey(const std::u16string& path) {
  const std::u16string folded = Fold(path);
  if (folded.rfind(u"\\\\", 0) == 0) return folded;  // a device or share: taken as it stands
  std::vector<std::u16string> parts;
  std::size_t start = 0;
  // The loop runs while start equals the size as well, so a trailing backslash yields one last
  // empty part, which the next loop drops.
  while (start <= folded.size()) {
    const std::size_t end = std::min(folded.find(u'\\', start), folded.size());
    parts.push_back(folded.substr(start, end - start));
    start = end + 1;
  }
  std::vector<std::u16string> kept;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0 && (parts[i] == u"." || parts[i].empty())) continue;
    if (i > 0 && parts[i] == u"..") {
      // The first part, the drive, is not popped: "c:\a\..\..\b" ends as "c:\b".
      if (kept.size() > 1) kept.pop_back();
      continue;
    }
    kept.push_back(parts[i]);
  }
  std::u16string key;
  for (std::size_t i = 0; i < kept.size(); ++i) key += (i ? u"\\" : u"") + kept[i];
  // Joining leaves a bare drive as "c:"; the root's key is "c:\", so "C:", "C:\" and "C:\a\.." all
  // reach the same entry.
  if (key.size() == 2 && key[1] == u':') key += u"\\";
  return key;
}

}  // namespace

// The key a path reaches once the links on its way are followed (the last component's too
// with `followLast`), as Windows follows junctions in the middle of a path.
std::u16string Resolve(const std::map<std::u16string, FakeFile>& files, const std::u16string& path,
                       bool followLast) {
  // Tries the prefixes of the key from the shortest up, and after each link starts again on the
  // rewritten path, because the target may itself lie behind links. With c:\l linked to D:\T,
  // "C:\L\x" becomes "d:\t\x". With followLast false, a link in the last place is left as it is.
  std::u16string key = PathKey(path);
  // The limit ends a circle of links: after 32 rewrites the key reached so far is returned as it
  // stands.
  for (int hops = 0; hops < 32; ++hops) {
    bool followed = false;
    // The search starts after "c:\", so the first prefix tried is the first component below the
    // root, not the drive.
    for (std::size_t cut = key.find(u'\\', 3);; cut = key.find(u'\\', cut + 1)) {
      const bool last = cut == std::u16string::npos;
      if (!last || followLast) {
        auto it = files.find(last ? key : key.substr(0, cut));
        if (it != files.end() && !it->second.linkTarget.empty()) {
          key = PathKey(it->second.linkTarget + (last ? std::u16string() : key.substr(cut)));
          followed = true;
          break;
        }
      }
      if (last) break;
    }
    if (!followed) break;
  }
  return key;
}

// Holds the ports and the state they share. It is built while FakePlatform's own constructor runs,
// before impl_ is set, so the port constructors may store the reference to the platform but must
// not go through m_.impl_ yet.
struct FakePlatform::Impl {
  explicit Impl(FakePlatform& m)
      : devices(m), files(m), processes(m), registry(m), debugger(m), wmi(m), system(m),
        profiles(m), libraries(m) {}

  // Open handles by key: what each was opened for and what it shares.
  struct Holder {
    std::uint32_t access = 0;
    std::uint32_t share = 0;
  };
  // One entry per open handle, so two handles on one file are two entries and the file counts as
  // held until both are gone.
  std::multimap<std::u16string, Holder> holders;
  bool held(const std::u16string& key) const { return holders.count(key) != 0; }
  // Whether an open of `key` for `access`, sharing `share`, agrees with every handle on it.
  bool shares(const std::u16string& key, std::uint32_t access, std::uint32_t share) const {
    // Each access right that is wanted must be among those shared. The check runs in both
    // directions: the new open against what the old handle shares, and the old handle's access
    // against what the new open shares. A handle that reads and shares only reading thus refuses a
    // later open for writing, whatever that open shares.
    const auto conflicts = [](std::uint32_t wanted, std::uint32_t shared) {
      return ((wanted & win::kGenericRead) && !(shared & win::kFileShareRead)) ||
             ((wanted & win::kGenericWrite) && !(shared & win::kFileShareWrite)) ||
             ((wanted & win::kDelete) && !(shared & win::kFileShareDelete));
    };
    auto [first, last] = holders.equal_range(key);
    for (auto it = first; it != last; ++it)
      if (conflicts(access, it->second.share) || conflicts(it->second.access, share)) return false;
    return true;
  }

  // Every object the fake hands out counts itself while it lives.
  struct Counted {
    explicit Counted(int& counter) : counter_(counter) { ++counter_; }
    ~Counted() { --counter_; }
    // A copy would lower the counter in its destructor without having raised it.
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
    int& counter_;
  };
  // A handle counts in its kind and in the total.
  struct CountedHandle {
    // The pointer to member picks the counter of the kind, so one open device raises both devices
    // and handles. WMI objects and libraries use Counted directly and stay out of the handle
    // total.
    CountedHandle(Accounting& a, int Accounting::*kind) : kind_(a.*kind), total_(a.handles) {}
    Counted kind_, total_;
  };

  // An open device: only the position belongs to the handle. The bytes, recorded reads and volume
  // calls live in the FakeDisk, so they remain after the handle closes and a later open sees what
  // was written.
  struct DeviceImpl final : Device, CountedHandle {
    DeviceImpl(FakePlatform& m, FakeDisk& d, std::string n)
        : CountedHandle(m.open, &Accounting::devices), m_(m), d_(d), name_(std::move(n)) {}
    IoResult read(std::span<std::uint8_t> out) override {
      if (m_.faults.hit("device.read")) return {false, 0};
      // A position at or past the end leaves nothing available, and the read then succeeds with 0
      // bytes rather than failing.
      const std::uint64_t avail = pos_ < d_.bytes.size() ? d_.bytes.size() - pos_ : 0;
      auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(avail, out.size()));
      // The short read still reports success with one byte less than it could give, so a caller
      // that checks only the success flag goes wrong here.
      if (m_.faults.hit("device.shortRead")) n = n > 0 ? n - 1 : 0;
      if (n > 0) std::memcpy(out.data(), d_.bytes.data() + pos_, n);
      // Records offset and count before the position moves on; reads that gave nothing are left
      // out.
      if (n > 0) d_.reads.emplace_back(pos_, n);
      pos_ += n;
      return {true, n};
    }
    IoResult write(std::span<const std::uint8_t> in) override {
      if (m_.faults.hit("device.write")) return {false, 0};
      auto n = static_cast<std::uint32_t>(in.size());
      if (m_.faults.hit("device.shortWrite")) n = n > 0 ? n - 1 : 0;
      // Writing past the end grows the disk and fills the gap with zeros: on 512 bytes, a write of
      // 512 at offset 1024 leaves 1536 bytes, with 512 to 1023 zero.
      if (d_.bytes.size() < pos_ + n) d_.bytes.resize(static_cast<std::size_t>(pos_ + n));
      std::memcpy(d_.bytes.data() + pos_, in.data(), n);
      pos_ += n;
      return {true, n};
    }
    bool flush() override { return !m_.faults.hit("device.flush"); }
    // Takes any offset without checking it against the size; what lies beyond the end shows at the
    // next read or write. A failed seek leaves the position where it was.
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
      // The call is recorded before its outcome is known, so volumeCalls shows attempts in order,
      // failed ones included. Dismounting and unlocking do the same.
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
    // Both openA and openW end here with their own step name, so a test can fail one and not the
    // other. The path must match a disk's folded name; an unknown one gives null, as an injected
    // failure does.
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
      // Counted before the outcome, so a test can tell how often the lookup was tried even when it
      // fails.
      ++m_.positioningLookups;
      return !m_.faults.hit("devices.lookUpPositioning") && m_.positioningAvailable;
    }
    FakePlatform& m_;
  };

  // A handle on a file or directory, known by what it was opened for and what it shares, so
  // that an open by another process meets Windows' sharing rules while it lives.
  struct Held {
    Held(FakePlatform& m, const std::u16string& key, std::uint32_t access, std::uint32_t share)
        : m_(m), it_(m.impl_->holders.emplace(key, Holder{access, share})) {}
    ~Held() { m_.impl_->holders.erase(it_); }
    // A copy would erase the same entry a second time.
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    FakePlatform& m_;
    std::multimap<std::u16string, Holder>::iterator it_;
  };

  struct FileImpl final : File, CountedHandle {
    FileImpl(FakePlatform& m, std::u16string key, std::uint32_t access, std::uint32_t share,
             bool deleteOnClose)
        : CountedHandle(m.open, &Accounting::files), m_(m), key_(std::move(key)),
          held_(std::make_unique<Held>(m, key_, access, share)), deleteOnClose_(deleteOnClose) {}
    ~FileImpl() override { release(); }
    // CloseHandle: the last handle of a FILE_FLAG_DELETE_ON_CLOSE file takes the file along.
    void release() {
      if (!held_) return;
      // The own entry has to go before held() is asked, or this handle would count as another user
      // of the file and the file would stay.
      held_.reset();
      if (deleteOnClose_ && !m_.impl_->held(key_)) m_.files_.erase(key_);
    }
    // Looked up anew at each call instead of kept as a pointer, because the entry can be deleted
    // or replaced while the handle is open; reads, writes and size then fail instead of touching a
    // file that is gone.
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
      // As on a device, a short write reports success with one byte less than asked; the position
      // moves by what was written.
      if (m_.faults.hit("file.shortWrite")) n = n > 0 ? n - 1 : 0;
      if (file->bytes.size() < pos_ + n) file->bytes.resize(static_cast<std::size_t>(pos_ + n));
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
    bool flush() override { return !m_.faults.hit("file.flush"); }
    bool close() override {
      // A close that reports failure has still given up the handle's sharing entry. The count in
      // open.files falls later, when the object itself is destroyed.
      const bool closed = !m_.faults.hit("file.close");
      release();
      return closed;
    }
    FakePlatform& m_;
    // Has to stay declared before held_: members are initialised in this order, and held_
    // registers under key_.
    std::u16string key_;
    std::unique_ptr<Held> held_;
    bool deleteOnClose_;
    std::uint64_t pos_ = 0;
  };

  // The deletion walk's directory handle: FILE_LIST_DIRECTORY, shared for reading and writing
  // but not for deletion.
  static constexpr std::uint32_t kListAccess = win::kGenericRead;
  static constexpr std::uint32_t kDirectoryShare = win::kFileShareRead | win::kFileShareWrite;

  struct DirectoryImpl final : Directory, CountedHandle {
    DirectoryImpl(FakePlatform& m, std::u16string key)
        : CountedHandle(m.open, &Accounting::directories), m_(m), key_(std::move(key)),
          held_(m, key_, kListAccess, kDirectoryShare) {}
    // Names one entry directly below the opened directory, with no new walk from the drive: with
    // key_ "c:\a", "B.txt" gives "c:\a\b.txt". The root's key already ends in a backslash and gets
    // no second one. Links are not followed, so what the caller does next hits the entry itself.
    std::u16string child(const std::u16string& name) const {
      return key_ + (key_.back() == u'\\' ? u"" : u"\\") + Fold(name);
    }
    std::optional<std::vector<DirectoryEntry>> list() override {
      if (m_.faults.hit("directory.list")) return std::nullopt;
      std::vector<DirectoryEntry> entries{{win::kFileAttributeDirectory, u"."},
                                          {win::kFileAttributeDirectory, u".."}};
      for (const auto& [k, v] : m_.files_) {
        // ParentOf gives "c:" for entries below the root, so the root's key loses its backslash
        // for the comparison. The root would then match as its own child, which the first test
        // prevents.
        if (k == key_ || ParentOf(k) != (key_.back() == u'\\' ? key_.substr(0, key_.size() - 1) : key_)) continue;
        auto name = m_.impl_->originalNames.find(k);
        // Keys are in lower case, so the name comes from the path as it was added. A file made
        // through openW has no such record and is listed by its folded key.
        const std::u16string& full = name == m_.impl_->originalNames.end() ? k : name->second;
        entries.push_back({v.attributes, full.substr(full.find_last_of(u'\\') + 1)});
      }
      return entries;
    }
    OpenedDirectory openChild(const std::u16string& name) override {
      return m_.impl_->files.open(child(name), "directory.openChild");
    }
    bool deleteFile(const std::u16string& name) override {
      return m_.impl_->files.removeKey(child(name), false, "directory.deleteFile");
    }
    bool removeDirectory(const std::u16string& name) override {
      return m_.impl_->files.removeKey(child(name), true, "directory.removeDirectory");
    }
    bool setAttributes(const std::u16string& name, std::uint32_t attributes) override {
      auto it = m_.files_.find(child(name));
      // A link is refused before the fault step, so such an attempt doesn't appear among the calls
      // of "directory.setAttributes".
      if (it != m_.files_.end() && (it->second.attributes & win::kFileAttributeReparsePoint)) return false;
      return m_.impl_->files.setKeyAttributes(child(name), attributes, "directory.setAttributes");
    }
    FakePlatform& m_;
    std::u16string key_;
    // Registers under key_, which must therefore stay declared above it. While it lives, rename()
    // of this directory or of one above it is refused, since the handle doesn't share deletion.
    Held held_;
  };

  struct FilesImpl final : Files {
    explicit FilesImpl(FakePlatform& m) : m_(m) {}
    // With followLast the key is what the path leads to; without it, the last component is taken
    // as itself, link or not. Existence checks, file opens and replacing follow; attributes,
    // removal and opening a directory don't.
    std::u16string key(const std::u16string& path, bool followLast) const {
      return Resolve(m_.files_, path, followLast);
    }
    bool existsW(const std::u16string& path) override {
      // Follows a link to its end, so a link whose target has no entry doesn't exist here, while
      // getAttributesW still reports the link's own attributes.
      return !m_.faults.hit("files.existsW") && m_.files_.count(key(path, true)) != 0;
    }
    bool existsA(const std::string& path) override {
      return !m_.faults.hit("files.existsA") && m_.files_.count(key(Widen(path), true)) != 0;
    }
    std::uint32_t getAttributesW(const std::u16string& path) override {
      if (m_.faults.hit("files.getAttributesW")) return win::kInvalidFileAttributes;
      auto it = m_.files_.find(key(path, false));
      return it == m_.files_.end() ? win::kInvalidFileAttributes : it->second.attributes;
    }
    bool setAttributes(const std::u16string& path, std::uint32_t attributes, const char* step) {
      return setKeyAttributes(key(path, false), attributes, step);
    }
    bool setKeyAttributes(const std::u16string& key, std::uint32_t attributes, const char* step) {
      auto it = m_.files_.find(key);
      // The entry is checked before the step, so a missing file neither counts as a call nor uses
      // up a planned failure.
      if (it == m_.files_.end() || m_.faults.hit(step)) return false;
      const bool dir = it->second.directory;
      // A directory keeps its directory bit whatever is set: "normal" leaves that bit alone, and
      // read-only becomes read-only plus directory. A file takes the value unchanged.
      it->second.attributes = dir ? (attributes == win::kFileAttributeNormal
                                         ? win::kFileAttributeDirectory
                                         : attributes | win::kFileAttributeDirectory)
                                  : attributes;
      return true;
    }
    bool setAttributesW(const std::u16string& path, std::uint32_t a) override {
      return setAttributes(path, a, "files.setAttributesW");
    }
    bool remove(const std::u16string& path, bool directory, const char* step) {
      return removeKey(key(path, false), directory, step);
    }
    // Shared by removal by path and by directory handle, each with its own step name. The kind
    // must match, so a file call doesn't remove a directory nor the reverse. Read-only entries
    // stay until their attributes are changed.
    bool removeKey(const std::u16string& key, bool directory, const char* step) {
      auto it = m_.files_.find(key);
      if (it == m_.files_.end() || it->second.directory != directory || m_.faults.hit(step))
        return false;
      if (it->second.attributes & win::kFileAttributeReadOnly) return false;
      if (!m_.impl_->shares(key, win::kDelete, 0)) return false;  // open without FILE_SHARE_DELETE
      // A link goes as itself, whatever is seen through it.
      if (directory && !(it->second.attributes & win::kFileAttributeReparsePoint)) {
        // There are no child lists, so the whole map is searched for an entry whose parent is this
        // key.
        for (const auto& [k, v] : m_.files_)
          if (ParentOf(k) == key) return false;  // not empty
      }
      // Erased before the event below, so an action at "fs.removed" already finds the name free
      // and can put something else there. The result of that step is ignored: the removal has
      // happened.
      m_.files_.erase(it);
      static_cast<void>(m_.faults.hit("fs.removed"));  // an event other processes can act at
      return true;
    }
    bool deleteW(const std::u16string& path) override { return remove(path, false, "files.deleteW"); }
    bool removeDirectoryW(const std::u16string& path) override {
      return remove(path, true, "files.removeDirectoryW");
    }
    std::unique_ptr<File> openW(const std::u16string& path, std::uint32_t access, std::uint32_t share,
                                std::uint32_t creation, std::uint32_t attributes,
                                FileSecurity security) override {
      if (m_.faults.hit("files.openW")) return nullptr;
      const auto key = this->key(path, true);
      auto it = m_.files_.find(key);
      // Sharing is judged before the creation mode, against handles on the path's final target, so
      // two paths that reach one file through a link compete for it.
      if (it != m_.files_.end() && !m_.impl_->shares(key, access, share)) return nullptr;
      // Only this mode makes a file; any other value opens one that is already there. The new
      // file's parent needs no entry of its own.
      if (creation == win::kCreateNew) {
        if (it != m_.files_.end()) return nullptr;
        FakeFile f;
        // Keeps the attribute bits in the low half and drops the flags above them, such as
        // FILE_FLAG_DELETE_ON_CLOSE, which belong to the handle and not to the file.
        f.attributes = attributes & 0xFFFFu;
        f.security = security;
        m_.files_[key] = f;
      } else if (it == m_.files_.end() || it->second.directory) {
        // Tests only files that existed before, so a file can be created read-only and still be
        // written through the handle that created it.
        return nullptr;
      } else if ((access & win::kGenericWrite) && (it->second.attributes & win::kFileAttributeReadOnly)) {
        return nullptr;
      }
      return std::make_unique<FileImpl>(m_, key, access, share,
                                        (attributes & win::kFileFlagDeleteOnClose) != 0);
    }
    OpenedDirectory open(const std::u16string& key, const char* step) {
      if (m_.faults.hit(step)) return {};
      auto it = m_.files_.find(key);
      if (it == m_.files_.end()) return {};
      OpenedDirectory opened;
      // Links are tested first because addLink stores them as directories; in another order a link
      // would be opened like a plain directory. A sharing conflict falls through all three cases
      // and gives the same result as a missing entry.
      if (it->second.attributes & win::kFileAttributeReparsePoint) {
        opened.status = DirectoryStatus::Link;
      } else if (!it->second.directory) {
        opened.status = DirectoryStatus::NotDirectory;
      } else if (m_.impl_->shares(key, kListAccess, kDirectoryShare)) {
        opened.status = DirectoryStatus::Opened;
        opened.directory = std::make_unique<DirectoryImpl>(m_, key);
      }
      return opened;
    }
    OpenedDirectory openDirectoryW(const std::u16string& path) override {
      return open(key(path, false), "files.openDirectoryW");
    }
    bool replaceW(const std::u16string& from, const std::u16string& to) override {
      if (m_.faults.hit("files.replaceW")) return false;
      const auto source = key(from, true);
      const auto target = key(to, true);
      auto s = m_.files_.find(source);
      // The source must be a file that no handle is open on. The target may be absent, but if it
      // exists it must be a writable file, also without open handles, whatever those handles
      // share.
      if (s == m_.files_.end() || s->second.directory || m_.impl_->held(source)) return false;
      if (auto t = m_.files_.find(target); t != m_.files_.end()) {
        if (t->second.directory || (t->second.attributes & win::kFileAttributeReadOnly) ||
            m_.impl_->held(target))
          return false;
      }
      // Takes over contents and attributes together, so the target ends up with those of the
      // source and nothing of its own remains.
      m_.files_[target] = std::move(s->second);
      m_.files_.erase(source);
      return true;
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
      // Only the first character of the root counts, in upper case, so usedDriveLetters must hold
      // one-letter upper-case texts: "c:\" looks for "C".
      return m_.usedDriveLetters.count(std::u16string(1, letter)) ? win::kDriveFixed
                                                                  : win::kDriveNoRootDir;
    }
    FakePlatform& m_;
  };

  struct ProcessImpl final : Process, CountedHandle {
    ProcessImpl(FakePlatform& m, std::size_t launch, const ProgramScript& s)
        : CountedHandle(m.open, &Accounting::processes), m_(m), launch_(launch), results_(s.waitResults) {}
    std::uint32_t wait(std::uint32_t timeoutMs) override {
      // Reached by index, not by reference, because launches can grow and move its elements while
      // this process is still open. The wait is recorded even if it then fails.
      m_.launches[launch_].waits.push_back(timeoutMs);
      if (m_.faults.hit("process.wait")) return win::kWaitFailed;
      if (results_.empty()) return win::kWaitObject0;
      const std::uint32_t r = results_.front();
      // The last result is kept and repeated. A script of timeout, then signalled gives a timeout
      // once and signalled for all later waits; an empty script is signalled at once.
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
      // Recorded before the outcome, so launches also lists programs that did not start.
      m_.launches.push_back({record, {}});
      const ProgramScript& script = m_.programs_[Fold(record.file)];
      if (!script.starts || m_.faults.hit("processes.shellExecute")) return nullptr;
      // Runs before the process object exists, so what the program does at its start is in place
      // when the caller gets the handle.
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
      // Works on a copy, so the caller can change what it gets without touching the stored value.
      RegistryValue v = it->second;
      // A value that doesn't fit comes back without data but with its type and full size: 10 bytes
      // for a capacity of 8 gives MoreData and 10, enough to ask again with the right size.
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
      // A key exists only if createKey or setValue named it. Parents are not implied: setting a
      // value in "a\b" doesn't make "a" openable.
      if (!m_.registry_.count(path)) return nullptr;
      return std::make_unique<KeyImpl>(m_, path);
    }
    FakePlatform& m_;
  };

  // Stores one element per output call, without joining them. traceLines relies on this, as it
  // expects a line break to arrive as a call of its own.
  struct DebuggerImpl final : Debugger {
    explicit DebuggerImpl(FakePlatform& m) : m_(m) {}
    void outputW(std::u16string_view text) override { m_.wideOutput.emplace_back(text); }
    void outputA(std::string_view text) override { m_.narrowOutput.emplace_back(text); }
    FakePlatform& m_;
  };

  struct WmiObjectImpl final : WmiObject, Counted {
    WmiObjectImpl(FakePlatform& m, WmiInstance i) : Counted(m.open.wmiObjects), m_(m), i_(std::move(i)) {}
    ~WmiObjectImpl() override { m_.wmiReleases.push_back("object"); }
    // Property names must match exactly, case included. On failure the caller's variant is left
    // untouched.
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
    // Each WMI class adds its name to wmiReleases when destroyed, so the list shows the order of
    // release and a test can check that against CoUninitialize.
    ~WmiEnumImpl() override { m_.wmiReleases.push_back("enumerator"); }
    std::unique_ptr<WmiObject> next() override {
      // The fault is tested before the index moves, so after a failed call the next one gives the
      // same instance. The end of the list and a failure both come back as null.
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
      // Takes all that follows the last "from " as the class: "SELECT * FROM Abc" asks wmiClass
      // for "Abc". The position is found in the folded text but used in the original, which fits
      // as long as folding has dropped no doubled backslash.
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
    // The library's COM work happens inside a query's turn; anything else shows in the releases.
    void checkTurn(const char* call) {
      if (m_.open.wmiTurns == 0) m_.wmiReleases.push_back(std::string(call) + " outside a turn");
    }
    void beginQuery() override { ++m_.open.wmiTurns; }
    void endQuery() override {
      // The count is lowered even when no turn was open, so besides the entry here it stays at -1
      // and shows in Accounting::describe.
      if (m_.open.wmiTurns-- == 0) m_.wmiReleases.push_back("a turn given back that was not taken");
    }
    std::int32_t coInitialize() override {
      checkTurn("CoInitialize");
      // Both failure codes are negative as signed values, as failed HRESULTs are, and neither
      // raises comInitialized, so no coUninitialize is owed for them. The S_FALSE result does
      // count and needs its own coUninitialize.
      if (m_.faults.hit("wmi.coInitialize")) return static_cast<std::int32_t>(0x8007000Eu);
      if (m_.callerInMultithreadedApartment) return static_cast<std::int32_t>(0x80010106u);
      return ++m_.open.comInitialized > 1 ? 1 : 0;  // S_FALSE when already initialised
    }
    void coUninitialize() override {
      checkTurn("CoUninitialize");
      --m_.open.comInitialized;
      m_.wmiReleases.push_back("CoUninitialize");
    }
    std::unique_ptr<WmiLocator> createLocator() override {
      checkTurn("CoCreateInstance");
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
    // Only notes the time asked for and returns at once, so waits cost a test nothing.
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
      // False means that the function itself is not there. A call that finds no answer returns
      // true and leaves the buffer as it was, so the caller has to judge by the buffer.
      if (m_.faults.hit("system.geoInfoA") || !m_.geoFunctionsPresent) return false;
      ++m_.geoInfoCalls;
      auto it = m_.geoIso3.find(id);
      // A text as long as the buffer leaves no room for the ending zero: three letters need a
      // buffer of at least 4.
      if (it == m_.geoIso3.end() || it->second.size() >= buffer.size()) return true;  // fails, buffer left
      std::memcpy(buffer.data(), it->second.c_str(), it->second.size() + 1);
      return true;
    }
    std::u16string ansiToWide(std::string_view text) override { return Widen(text); }
    std::uint32_t ansiCodePage() override { return m_.ansiCodePage; }
    std::uint32_t oemCodePage() override { return m_.oemCodePage; }
    std::string wideToAnsiNoBestFit(std::u16string_view text) override { return Narrow(text); }
    // With doubleByteAnsi, each character above U+00FF gives the same two bytes, so the result can
    // be longer than the text: 'a' and one such character make 3 bytes. Code that takes the
    // character count for the byte count shows up here.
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
      // The file must exist as well: a value from setProfile is not seen until addFile has added
      // its file, and until then the default comes back. The lookup below uses the folded path
      // alone, so "." and ".." are not resolved in it.
      if (m_.hasFile(file)) {
        auto it = m_.profiles_.find(Fold(file) + u"|" + Fold(section) + u"|" + Fold(key));
        if (it != m_.profiles_.end()) value = it->second;
      }
      // Without this, size - 1 would wrap around to the largest value and nothing would be cut.
      // The size includes the ending zero, so a size of 4 gives at most 3 characters.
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
      // Noted before anything can fail, so the list shows each path that was tried, in order.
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
// Defined here, where Impl is complete; the unique_ptr in the class can't delete it from the
// forward declaration alone.
FakePlatform::~FakePlatform() = default;

Platform FakePlatform::ports() {
  // The ports are given by position, so this order has to match the members of Platform.
  return Platform{impl_->devices, impl_->files,   impl_->processes, impl_->registry, impl_->debugger,
                  impl_->wmi,     impl_->system,  impl_->profiles,  impl_->libraries};
}

// The lookup itself creates the key. One that already exists keeps its values.
void FakePlatform::createKey(Hive hive, const std::u16string& key) { registry_[KeyPath(hive, key)]; }

void FakePlatform::setValue(Hive hive, const std::u16string& key, const std::u16string& name,
                            std::uint32_t type, std::vector<std::uint8_t> data) {
  // Creates the key if it is missing and replaces an earlier value of the same name, whatever its
  // type was.
  registry_[KeyPath(hive, key)][Fold(name)] = RegistryValue{QueryStatus::Ok, type, std::move(data)};
}

void FakePlatform::setDword(Hive hive, const std::u16string& key, const std::u16string& name,
                            std::uint32_t value) {
  std::vector<std::uint8_t> data(4);
  bytes::StoreU32(data, 0, value);
  setValue(hive, key, name, win::kRegDword, std::move(data));
}

void FakePlatform::setString(Hive hive, const std::u16string& key, const std::u16string& name,
                             const std::u16string& value) {
  setValue(hive, key, name, win::kRegSz, unicode::Utf16LeBytes(value, true));
}

// Replaces any entry at that path. Parent directories are not created, so a test that opens or
// checks them must add them too. Links are not followed: a file added below a link's path can't be
// reached through openW, which goes to the link's target instead.
void FakePlatform::addFile(const std::u16string& path, std::vector<std::uint8_t> bytes,
                           std::uint32_t attributes) {
  FakeFile f;
  f.bytes = std::move(bytes);
  f.attributes = attributes;
  files_[PathKey(path)] = std::move(f);
  impl_->originalNames[PathKey(path)] = path;
}

void FakePlatform::addDirectory(const std::u16string& path, std::uint32_t attributes) {
  FakeFile f;
  f.directory = true;
  // The attribute bit and the directory flag are kept in step, since callers see the attributes
  // while the ports decide by the flag.
  f.attributes = attributes | win::kFileAttributeDirectory;
  const auto key = PathKey(path);
  files_[key] = std::move(f);
  impl_->originalNames[key] = path;
}

// The test's own look at the map: no fault step, no links followed, and true for directories as
// well.
bool FakePlatform::hasFile(const std::u16string& path) const { return files_.count(PathKey(path)) != 0; }

void FakePlatform::addLink(const std::u16string& path, const std::u16string& target) {
  addDirectory(path, win::kFileAttributeDirectory | win::kFileAttributeReparsePoint);
  // Set after addDirectory, which puts a fresh entry without a target in its place.
  files_[PathKey(path)].linkTarget = target;
}

// Moves an entry with all that lies below it. It passes no fault step and follows no links, and it
// changes nothing if the source is missing, the target exists or a handle is in the way.
bool FakePlatform::rename(const std::u16string& from, const std::u16string& to) {
  const std::u16string source = PathKey(from);
  const std::u16string target = PathKey(to);
  if (!files_.count(source) || files_.count(target)) return false;
  const auto within = [&source](const std::u16string& key) {
    // The added backslash keeps neighbours out: renaming "c:\a" takes "c:\a\x" along but not
    // "c:\ab".
    return key == source || key.rfind(source + u"\\", 0) == 0;
  };
  // One handle that doesn't share deletion, on the entry or anywhere below it, is enough to refuse
  // the whole move.
  for (const auto& [key, holder] : impl_->holders)
    if (within(key) && !(holder.share & win::kFileShareDelete)) return false;
  // Collected apart and merged at the end, so the loop can't meet an entry again under its new
  // key, which may sort after the current one.
  std::map<std::u16string, FakeFile> moved;
  for (auto it = files_.begin(); it != files_.end();) {
    if (within(it->first)) {
      const std::u16string now = target + it->first.substr(source.size());
      moved[now] = std::move(it->second);
      if (auto name = impl_->originalNames.find(it->first); name != impl_->originalNames.end()) {
        // Puts `to` in place of as many characters as `from` has: from "C:\A" to "C:\Z",
        // "C:\A\Read.me" becomes "C:\Z\Read.me". This needs `from` to be as long as that part of
        // the path was when added; min keeps substr in range for shorter ones.
        impl_->originalNames[now] = to + name->second.substr(std::min(name->second.size(), from.size()));
        impl_->originalNames.erase(name);
      }
      it = files_.erase(it);
    } else {
      ++it;
    }
  }
  files_.merge(moved);
  return true;
}

// The pointer goes into the map itself, so it is good only until the entry is removed or moved.
// Null if there is no entry; links are not followed.
const FakeFile* FakePlatform::file(const std::u16string& path) const {
  auto it = files_.find(PathKey(path));
  return it == files_.end() ? nullptr : &it->second;
}

void FakePlatform::setProfile(const std::u16string& file, const std::u16string& section,
                              const std::u16string& key, const std::u16string& value) {
  // Built from the same three folded parts as in getString; the two must change together or no
  // value is found.
  profiles_[Fold(file) + u"|" + Fold(section) + u"|" + Fold(key)] = value;
}

std::vector<std::string> FakePlatform::traceLines() const {
  std::vector<std::string> lines;
  // Joins each text with the break expected right after it: "a", "\n", "b" gives "a" and "b<no
  // line break>", so a forgotten break becomes visible. The breaks themselves give no line.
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
  // All wide output comes before all narrow output, so the result doesn't tell the order between
  // the two.
  collect(wideOutput);
  collect(narrowOutput);
  return lines;
}

FakeLibrary::FakeLibrary(bool tracing) {
  // Has to come before reload(), so that the key is already there when the Library is built.
  if (tracing) machine.createKey(Hive::LocalMachine, u"Software\\Vennor\\Lumaset");
  reload();
}

// Builds a new Library on the same machine, whose files, registry and records all remain. The new
// one is complete before the old one is destroyed, so both exist for a moment and any handles they
// hold count together.
void FakeLibrary::reload() { lib = std::make_unique<Library>(machine.ports()); }

}  // namespace dravik::testing
