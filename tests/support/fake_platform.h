// An in-memory machine behind every port, for the unit tests. Any step can be made to fail by
// its name ("devices.openW", "wmi.connectServer", ...), and the fake counts what is open
// (handles, COM initialisations, WMI objects, loaded libraries) so a test can assert that an
// export leaves nothing behind.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/library.h"
#include "platform/ports.h"

namespace dravik::testing {

// Names of steps that fail, each for a number of calls (or forever).
class Faults {
 public:
  void fail(const std::string& step, int times = -1) { steps_[step] = times; }
  // The same once `skip` more calls of the step have passed.
  void failAfter(const std::string& step, int skip, int times = -1) {
    fail(step, times);
    skips_[step] = skip;
  }
  void clear(const std::string& step) { steps_.erase(step); }
  // Runs `action` as the step is called for the `call`-th time (from 1), before it answers:
  // another process acting at a fixed point of the library's work.
  void at(const std::string& step, int call, std::function<void()> action) {
    actions_[step].emplace_back(call, std::move(action));
  }
  // True when the step must fail now; counts the call down.
  bool hit(const std::string& step);
  // How often each step was called, failing or not.
  int calls(const std::string& step) const;
  // Every step called so far, failing or not, in name order: the failures a test can inject
  // into the same call on a fresh machine.
  std::vector<std::string> called() const;

 private:
  std::map<std::string, int> steps_;
  std::map<std::string, int> skips_;
  std::map<std::string, int> calls_;
  std::map<std::string, std::vector<std::pair<int, std::function<void()>>>> actions_;
};

// What is open at the moment; every count must be back to zero when an export returns.
// `handles` is the sum of the five kinds before it. No port hands the core a heap buffer to
// release (WMI values arrive as plain values; the Windows adapter clears its VARIANT inside
// get()), so heap buffers are not counted here: the sanitize build's leak checker sees them.
struct Accounting {
  int devices = 0;          // \\.\PhysicalDriveN and volume handles
  int files = 0;            // file handles
  int directories = 0;      // directories held by the deletion walk
  int processes = 0;        // process handles
  int keys = 0;             // registry keys
  int handles = 0;          // all of the above
  int comInitialized = 0;   // CoInitialize calls not yet matched by CoUninitialize
  int wmiObjects = 0;       // locators, services, enumerators, class objects
  int libraries = 0;        // loaded dynamic libraries
  int wmiTurns = 0;         // WMI query turns taken and not yet given back
  bool allClosed() const {
    return handles == 0 && comInitialized == 0 && wmiObjects == 0 && libraries == 0 && wmiTurns == 0;
  }
  // "devices=1 comInitialized=1", or "" when everything is closed.
  std::string describe() const;
};

// Case-insensitive keys, as Windows compares paths and registry names.
std::u16string Fold(std::u16string_view text);
std::u16string Widen(std::string_view text);   // Latin-1, the fake's ANSI code page
std::string Narrow(std::u16string_view text);  // Latin-1; other characters become '?'
// As WideCharToMultiByte narrows without WC_NO_BEST_FIT_CHARS: Latin-1, the look-alikes of
// '\\', '/' and '.' (U+FF3C, U+2215, U+FE68, U+FF0F, U+FF0E) become those, others '?'.
std::string BestFitNarrow(std::u16string_view text);

struct FakeDisk {
  std::vector<std::uint8_t> bytes;
  std::optional<platform::DriveLayout> layout;  // nothing: the layout request fails
  bool lockFails = false, dismountFails = false, unlockFails = false;
  std::vector<std::string> volumeCalls;  // "lock", "dismount", "unlock" in order
  // Every read that brought bytes back: its offset and count, in order.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> reads;
};

struct FakeFile {
  std::vector<std::uint8_t> bytes;
  std::uint32_t attributes = platform::win::kFileAttributeNormal;
  bool directory = false;
  // A junction or symbolic link (kFileAttributeReparsePoint) that leads somewhere: a path
  // through it, past it, reaches what lies below this path instead.
  std::u16string linkTarget;
  platform::FileSecurity security = platform::FileSecurity::Default;  // as created
};

struct Launch {
  platform::LaunchRecord record;
  std::vector<std::uint32_t> waits;  // timeouts asked for, in order
};

// How a started program behaves: whether it starts, and what each wait returns (the last
// value repeats).
struct ProgramScript {
  bool starts = true;
  std::vector<std::uint32_t> waitResults{platform::win::kWaitObject0};
  std::function<void()> onStart;  // the program's effect on the machine
};

using WmiInstance = std::map<std::u16string, platform::Variant>;

class FakePlatform {
 public:
  FakePlatform();
  ~FakePlatform();
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  platform::Platform ports();

  // --- machine content --------------------------------------------------------------------
  // Registry: key paths are case-insensitive; a key exists once set or created.
  void createKey(platform::Hive hive, const std::u16string& key);
  void setValue(platform::Hive hive, const std::u16string& key, const std::u16string& name,
                std::uint32_t type, std::vector<std::uint8_t> data);
  void setDword(platform::Hive hive, const std::u16string& key, const std::u16string& name,
                std::uint32_t value);
  void setString(platform::Hive hive, const std::u16string& key, const std::u16string& name,
                 const std::u16string& value);

  // Files: Windows paths, case-insensitive.
  void addFile(const std::u16string& path, std::vector<std::uint8_t> bytes = {},
               std::uint32_t attributes = platform::win::kFileAttributeNormal);
  void addDirectory(const std::u16string& path,
                    std::uint32_t attributes = platform::win::kFileAttributeDirectory);
  // A junction at `path` that leads to `target`.
  void addLink(const std::u16string& path, const std::u16string& target);
  bool hasFile(const std::u16string& path) const;
  // MoveFileW of a file or directory with all it holds, as another process would do it: refused
  // while the library holds it (or anything in it) open without FILE_SHARE_DELETE, or when
  // `to` exists.
  bool rename(const std::u16string& from, const std::u16string& to);
  const FakeFile* file(const std::u16string& path) const;
  std::map<std::u16string, FakeFile>& files() { return files_; }
  std::set<std::u16string> usedDriveLetters;  // upper-case letters with a root

  // Private-profile values, by file, section and key (case-insensitive).
  void setProfile(const std::u16string& file, const std::u16string& section,
                  const std::u16string& key, const std::u16string& value);

  // Raw devices by their Windows name (\\.\PhysicalDrive0, \\.\X:).
  FakeDisk& disk(const std::u16string& name) { return disks_[Fold(name)]; }
  bool positioningAvailable = true;
  int positioningLookups = 0;

  // Programs by the path they are started with (case-insensitive).
  ProgramScript& program(const std::u16string& path) { return programs_[Fold(path)]; }
  std::vector<Launch> launches;

  // WMI: instances by namespace and class.
  std::vector<WmiInstance>& wmiClass(const std::u16string& nameSpace, const std::u16string& cls) {
    return wmi_[Fold(nameSpace) + u"|" + Fold(cls)];
  }
  std::vector<std::u16string> wmiQueries;  // "namespace|query" as executed
  // Releases in order: "services", "locator", "enumerator", "object", "CoUninitialize".
  std::vector<std::string> wmiReleases;
  // The calling thread entered the multithreaded apartment itself: CoInitialize answers
  // RPC_E_CHANGED_MODE and counts nothing.
  bool callerInMultithreadedApartment = false;

  // System facts.
  std::u16string moduleFile = u"C:\\Program Files\\Vendor\\Dravik.dll";
  std::optional<platform::OsVersion> osVersion = platform::OsVersion{6, 1, 7601};
  std::uint32_t ansiCodePage = 1252;  // GetACP, GetOEMCP
  std::uint32_t oemCodePage = 850;
  bool geoFunctionsPresent = true;
  std::int32_t userGeo = 244;  // United States
  std::map<std::int32_t, std::string> geoIso3{{244, "USA"}, {94, "DEU"}, {84, "FRA"}};
  int geoInfoCalls = 0;
  std::u16string systemDirectory = u"C:\\WINDOWS\\system32";
  std::u16string windowsDirectory = u"C:\\WINDOWS";
  std::u16string librarySystemDirectory = u"C:\\WINDOWS\\system32";
  std::vector<std::uint32_t> sleeps;
  // WideCharToMultiByte as in a double-byte code page: characters above U+00FF take two bytes.
  bool doubleByteAnsi = false;

  // Dynamic libraries: full path -> symbols.
  std::map<std::u16string, std::map<std::string, void*>> libraryFiles;
  std::vector<std::u16string> libraryLoads;

  // Debugger channel: every piece as sent.
  std::vector<std::u16string> wideOutput;
  std::vector<std::string> narrowOutput;
  // The trace lines: each piece followed by its "\n" piece, joined; fails the caller's
  // expectations if a piece is not followed by a separate "\n".
  std::vector<std::string> traceLines() const;

  Faults faults;
  Accounting open;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  friend struct Impl;

  std::map<std::u16string, std::map<std::u16string, platform::RegistryValue>> registry_;
  std::map<std::u16string, FakeFile> files_;
  std::map<std::u16string, std::u16string> profiles_;
  std::map<std::u16string, FakeDisk> disks_;
  std::map<std::u16string, ProgramScript> programs_;
  std::map<std::u16string, std::vector<WmiInstance>> wmi_;
};

// A library object over a fake machine; the trace switch is read from the fake's registry.
struct FakeLibrary {
  explicit FakeLibrary(bool tracing = true);
  FakePlatform machine;
  std::unique_ptr<Library> lib;
  // Builds the library object again, as a new load would (after changing the registry).
  void reload();
};

}  // namespace dravik::testing
