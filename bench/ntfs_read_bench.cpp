// ReadNtfsFile against libntfs-3g (mount, look the name up in the root, read, unmount) on the
// same mkntfs volumes, whose root directories hold 10 to 50 000 entries, for three names:
// "znkxd.ini", which sorts after every other name and so lies in the index block ntfs-3g
// allocated last; "aaaa.ini", which sorts first and lies in the first block; and "absent.ini",
// which is not there. The forms:
//
//   BM_ReadNtfsFile, BM_Libntfs3g          in-process, malloc as it is: later calls get the
//                                          buffers the earlier ones freed
//   BM_ReadNtfsFileFresh, BM_Libntfs3gFresh in-process with malloc's mmap threshold at 4 KiB, so
//                                          every larger buffer is fresh pages, as in a first
//                                          call or in the DLL
//   BM_LargeFilePeakRss                    one `dravik read-ntfs` process per iteration on a
//                                          sparse file of N MiB: its peak RSS beside N
//   --pairs=N (not Google Benchmark)       whole processes: `dravik read-ntfs --image` and
//                                          `ntfscat` in turns, A B A B, N pairs per size and
//                                          name; one JSON line each, with the median of the
//                                          pairs' ratios
//
// Benchmark arguments: entries, then the name: 1 "znkxd.ini", 2 "aaaa.ini", 0 "absent.ini".
// Options of its own, before Google Benchmark's:
//   --entries=10,1000,...  the roots' sizes (default 10, 1 000, 10 000, 20 000, 50 000)
//   --volumes=DIR          keep the volumes in DIR and take them from there when made before
//   --make                 only make the volumes
//   --pairs=N              the whole-process pairs instead of the benchmarks
//
//   build/host/bin/dravik_ntfs_bench [OPTIONS] [--benchmark_filter=...]
// bench/run-ntfs-bench runs it all three times and prints the tables of docs/performance.md.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/library.h"
#include "ntfs/ntfs.h"
#include "platform/host/devices.h"

extern "C" {
// volume.h first: dir.h leans on the types it brings in.
#include <ntfs-3g/types.h>
#include <ntfs-3g/volume.h>
#include <ntfs-3g/attrib.h>
#include <ntfs-3g/dir.h>
#include <ntfs-3g/inode.h>
#include <ntfs-3g/unistr.h>
}

namespace {

namespace fs = std::filesystem;

const std::string kSettings = "[XPE]\r\nPartition=2\r\nImage=xpe.wim\r\n";

void Run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// Bytes this process has read through read() and pread() so far.
std::uint64_t BytesRead() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

struct Images {
  fs::path volume, disk;
};

// The images' folder, removed when the process ends.
struct ScratchFolder {
  ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "dravik-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  fs::path path;
};

// A volume whose root holds aaaa.ini, entries - 2 empty files and znkxd.ini, and a disk whose
// first partition it is.
// The volume as the one partition of a disk image, at sector 2048 as sfdisk puts it.
void PutOnDisk(const Images& images) {
  const std::uint64_t sectors = fs::file_size(images.volume) / 512;
  fs::remove(images.disk);
  std::ofstream(images.disk).close();
  fs::resize_file(images.disk, (2048 + sectors) * 512);
  Run("printf 'label: dos\\nstart=2048, size=" + std::to_string(sectors) +
      ", type=7\\n' | /usr/sbin/sfdisk -q --no-reread --no-tell-kernel '" + images.disk.string() +
      "' >/dev/null");
  Run("dd if='" + images.volume.string() + "' of='" + images.disk.string() +
      "' bs=512 seek=2048 conv=notrunc,sparse status=none");
}

std::vector<int> g_entries{10, 1000, 10000, 20000, 50000};
fs::path g_volumes;  // empty: a scratch folder

const fs::path& VolumeFolder() {
  if (!g_volumes.empty()) return g_volumes;
  static const ScratchFolder folder;
  return folder.path;
}

Images Make(int entries) {
  const fs::path& dir = VolumeFolder();
  Images images{dir / ("volume" + std::to_string(entries) + ".img"),
                dir / ("disk" + std::to_string(entries) + ".img")};
  // Written last: volumes without it are half made.
  const fs::path made = dir / ("made" + std::to_string(entries));
  if (fs::exists(made)) return images;
  fs::remove(made);
  const int mebibytes = 8 + entries / 256;  // room for a 1 KiB record per entry
  fs::remove(images.volume);
  std::ofstream(images.volume).close();
  fs::resize_file(images.volume, static_cast<std::uintmax_t>(mebibytes) << 20);
  Run("/usr/sbin/mkntfs -F -Q -q -s 512 -c 4096 '" + images.volume.string() + "' >/dev/null 2>&1");

  ntfs_volume* vol = ntfs_mount(images.volume.c_str(), static_cast<ntfs_mount_flags>(0));
  if (vol == nullptr) throw std::runtime_error("ntfs_mount");
  ntfs_inode* root = ntfs_inode_open(vol, FILE_root);
  auto create = [&](const std::string& name) {
    ntfschar* unicode = nullptr;
    const int units = ntfs_mbstoucs(name.c_str(), &unicode);
    ntfs_inode* made = ntfs_create(root, static_cast<le32>(0), unicode, static_cast<u8>(units),
                                   static_cast<mode_t>(S_IFREG));
    std::free(unicode);
    if (made == nullptr) throw std::runtime_error("ntfs_create " + name);
    return made;
  };
  auto createSettings = [&](const std::string& name) {
    ntfs_inode* file = create(name);
    ntfs_attr* data = ntfs_attr_open(file, AT_DATA, AT_UNNAMED, 0);
    if (data == nullptr ||
        ntfs_attr_pwrite(data, 0, static_cast<s64>(kSettings.size()), kSettings.data()) !=
            static_cast<s64>(kSettings.size()))
      throw std::runtime_error("writing " + name);
    ntfs_attr_close(data);
    ntfs_inode_close(file);
  };
  createSettings("aaaa.ini");
  for (int i = 2; i < entries; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%05d.dat", i);
    ntfs_inode_close(create(name));
  }
  createSettings("znkxd.ini");
  ntfs_inode_close(root);
  if (ntfs_umount(vol, FALSE) != 0) throw std::runtime_error("ntfs_umount");

  PutOnDisk(images);
  std::ofstream(made).close();
  return images;
}

const Images& ImagesFor(int entries) {
  static std::map<int, Images> made;
  auto it = made.find(entries);
  if (it == made.end()) it = made.emplace(entries, Make(entries)).first;
  return it->second;
}

void Report(benchmark::State& state, std::uint64_t bytes) {
  state.counters["bytes_read"] =
      benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}

const char* NameOf(const benchmark::State& state) {
  switch (state.range(1)) {
    case 1: return "znkxd.ini";
    case 2: return "aaaa.ini";
    default: return "absent.ini";
  }
}

bool Expected(const benchmark::State& state, bool found, std::size_t size) {
  return state.range(1) != 0 ? found && size == kSettings.size() : !found;
}

// Every buffer of 4 KiB or more comes from fresh pages, and goes back to the kernel when freed,
// for as long as it lives.
struct FreshPages {
  FreshPages() {
    mallopt(M_MMAP_THRESHOLD, 4096);
    mallopt(M_TRIM_THRESHOLD, 0);
  }
  ~FreshPages() {
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);  // glibc's starting values
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
  }
};

void ReadNtfsFileLoop(benchmark::State& state) {
  const Images& images = ImagesFor(static_cast<int>(state.range(0)));
  const std::string disk = images.disk.string();
  auto devices = dravik::platform::host::MakeDevices(
      [disk](std::u16string_view) -> std::optional<std::string> { return disk; });
  dravik::PositioningLookup positioning;
  const char* name = NameOf(state);
  const std::uint64_t before = BytesRead();
  for (auto _ : state) {
    auto bytes = dravik::ntfs::ReadNtfsFile(*devices, positioning, 0, 0, name);
    if (!Expected(state, bytes.has_value(), bytes ? bytes->size() : 0)) {
      state.SkipWithError("not the expected answer");
      break;
    }
    benchmark::DoNotOptimize(bytes);
  }
  Report(state, BytesRead() - before);
}

void Libntfs3gLoop(benchmark::State& state) {
  const Images& images = ImagesFor(static_cast<int>(state.range(0)));
  const char* name = NameOf(state);
  std::vector<char> buffer(kSettings.size());
  const std::uint64_t before = BytesRead();
  for (auto _ : state) {
    ntfs_volume* vol = ntfs_mount(images.volume.c_str(), NTFS_MNT_RDONLY);
    ntfs_inode* file = vol ? ntfs_pathname_to_inode(vol, nullptr, name) : nullptr;
    ntfs_attr* data = file ? ntfs_attr_open(file, AT_DATA, AT_UNNAMED, 0) : nullptr;
    const s64 n = data ? ntfs_attr_pread(data, 0, static_cast<s64>(buffer.size()), buffer.data()) : -1;
    if (data) ntfs_attr_close(data);
    if (file) ntfs_inode_close(file);
    if (vol) ntfs_umount(vol, FALSE);
    if (vol == nullptr || !Expected(state, n >= 0, static_cast<std::size_t>(n))) {
      state.SkipWithError("libntfs-3g did not give the expected answer");
      break;
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  Report(state, BytesRead() - before);
}

void BM_ReadNtfsFile(benchmark::State& state) { ReadNtfsFileLoop(state); }
void BM_Libntfs3g(benchmark::State& state) { Libntfs3gLoop(state); }

void BM_ReadNtfsFileFresh(benchmark::State& state) {
  ImagesFor(static_cast<int>(state.range(0)));  // made before malloc is changed
  const FreshPages fresh;
  ReadNtfsFileLoop(state);
}

void BM_Libntfs3gFresh(benchmark::State& state) {
  ImagesFor(static_cast<int>(state.range(0)));
  const FreshPages fresh;
  Libntfs3gLoop(state);
}

// Runs the command with its output to /dev/null: its exit status, or -1.
int Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The pairs' ratios, one process of each command in turn (A B A B), so that both meet the same
// load on a shared machine; the median of the per-pair ratios, as the goal is put.
struct Timed {
  int status = -1;
  double seconds = 0;
};

Timed SpawnTimed(const std::vector<std::string>& command) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const int status = Spawn(command);
  return {status, std::chrono::duration<double>(Clock::now() - start).count()};
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// What the command wrote to standard output, and its exit status (-1: it did not run or end).
std::pair<int, std::string> Capture(const std::vector<std::string>& command) {
  std::string line;
  for (const auto& a : command) line += "'" + a + "' ";
  FILE* pipe = popen((line + "2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return {-1, {}};
  std::string out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

struct Name {
  const char* file;
  const char* position;  // where it lies in the root's index
  bool found;
};
constexpr Name kNames[] = {{"aaaa.ini", "first", true}, {"znkxd.ini", "last", true},
                           {"absent.ini", "absent", false}};

// Each command must give the answer before it is timed: the settings file, or nothing and exit 1.
int RunPairs(int pairs) {
  constexpr int kWarmUp = 5;
  for (const int entries : g_entries) {
    const Images& images = ImagesFor(entries);
    for (const Name& name : kNames) {
      const std::vector<std::string> dravik{DRAVIK_CLI, "read-ntfs", "--image", images.disk.string(), "0", name.file};
      const std::vector<std::string> ntfscat{"/usr/bin/ntfscat", images.volume.string(), name.file};
      const int expected = name.found ? 0 : 1;
      const std::string expectedBytes = name.found ? kSettings : "";
      for (const auto* command : {&dravik, &ntfscat}) {
        const auto [status, out] = Capture(*command);
        if (status != expected || out != expectedBytes) {
          std::fprintf(stderr, "%s %s: exit %d with %zu bytes, expected exit %d with %zu bytes\n",
                       (*command)[0].c_str(), name.file, status, out.size(), expected, expectedBytes.size());
          return 1;
        }
      }
      std::vector<double> ratios, dravikTimes, ntfscatTimes;
      for (int i = -kWarmUp; i < pairs; ++i) {
        const Timed a = SpawnTimed(dravik);
        const Timed b = SpawnTimed(ntfscat);
        if (a.status != expected || b.status != expected) {
          std::fprintf(stderr, "%s: exit %d (dravik), %d (ntfscat), expected %d\n", name.file,
                       a.status, b.status, expected);
          return 1;
        }
        if (i < 0) continue;
        ratios.push_back(a.seconds / b.seconds);
        dravikTimes.push_back(a.seconds);
        ntfscatTimes.push_back(b.seconds);
      }
      std::printf("{\"entries\": %d, \"name\": \"%s\", \"position\": \"%s\", \"pairs\": %d, "
                  "\"ratio\": %.4f, \"dravik_us\": %.1f, \"ntfscat_us\": %.1f}\n",
                  entries, name.file, name.position, pairs, Median(ratios), Median(dravikTimes) * 1e6,
                  Median(ntfscatTimes) * 1e6);
      std::fflush(stdout);
    }
  }
  return 0;
}

// A volume whose root holds big.bin, a sparse file of `mebibytes` (ntfstruncate extends it
// without clusters), and a disk whose first partition it is.
Images MakeLarge(int mebibytes) {
  static const ScratchFolder folder;
  const fs::path& dir = folder.path;
  Images images{dir / "volume.img", dir / "disk.img"};
  fs::remove(images.volume);
  std::ofstream(images.volume).close();
  fs::resize_file(images.volume, 64u << 20);
  Run("/usr/sbin/mkntfs -F -Q -q -s 512 -c 4096 '" + images.volume.string() + "' >/dev/null 2>&1");
  Run("ntfscp -q '" + images.volume.string() + "' /dev/null big.bin >/dev/null 2>&1");
  Run("ntfstruncate '" + images.volume.string() + "' \"$(ntfsls -i '" + images.volume.string() +
      "' | awk '$2 == \"big.bin\" {print $1}')\" " +
      std::to_string(static_cast<std::uint64_t>(mebibytes) << 20) + " >/dev/null 2>&1");
  PutOnDisk(images);
  return images;
}

// The file is held once: the reader's cluster buffer is handed over, not copied.
void BM_LargeFilePeakRss(benchmark::State& state) {
  const int mebibytes = static_cast<int>(state.range(0));
  const Images images = MakeLarge(mebibytes);
  const std::vector<std::string> dravik{DRAVIK_CLI, "read-ntfs", "--image", images.disk.string(), "0", "big.bin"};
  long peakKib = 0;
  for (auto _ : state) {
    std::vector<char*> argv;
    for (const auto& a : dravik) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    if (failed != 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("dravik read-ntfs did not read the file");
      break;
    }
    peakKib = (std::max)(peakKib, static_cast<long>(usage.ru_maxrss));
  }
  state.counters["file_mib"] = mebibytes;
  state.counters["peak_rss_mib"] = static_cast<double>(peakKib) / 1024.0;
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (const int name : {1, 2, 0})
    for (const int entries : g_entries) b->Args({entries, name});
  b->ArgNames({"entries", "name"});
}

// Registered after the options are read, as the sizes come from them.
void Register() {
  benchmark::RegisterBenchmark("BM_ReadNtfsFile", BM_ReadNtfsFile)->Apply(Sizes)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_Libntfs3g", BM_Libntfs3g)->Apply(Sizes)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_LargeFilePeakRss", BM_LargeFilePeakRss)
      ->Arg(64)->Arg(256)->Arg(1024)->Iterations(3)->Unit(benchmark::kMillisecond);
  // Last: once set, malloc's thresholds stay fixed for the rest of the process.
  benchmark::RegisterBenchmark("BM_ReadNtfsFileFresh", BM_ReadNtfsFileFresh)->Apply(Sizes)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_Libntfs3gFresh", BM_Libntfs3gFresh)->Apply(Sizes)->Unit(benchmark::kMicrosecond);
}

std::optional<std::vector<int>> ParseEntries(const std::string& list) {
  std::vector<int> entries;
  std::istringstream in(list);
  for (std::string item; std::getline(in, item, ',');) {
    char* end = nullptr;
    const long n = std::strtol(item.c_str(), &end, 10);
    if (item.empty() || *end != '\0' || n < 2 || n > 1000000) return std::nullopt;
    entries.push_back(static_cast<int>(n));
  }
  if (entries.empty()) return std::nullopt;
  return entries;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest{argv[0]};
  bool makeOnly = false;
  int pairs = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](const std::string& option) -> std::optional<std::string> {
      if (arg.rfind(option + "=", 0) != 0) return std::nullopt;
      return arg.substr(option.size() + 1);
    };
    if (const auto v = value("--entries")) {
      const auto entries = ParseEntries(*v);
      if (!entries) {
        std::fprintf(stderr, "--entries: a list of sizes of at least 2, such as 10,1000\n");
        return 2;
      }
      g_entries = *entries;
    } else if (const auto dir = value("--volumes")) {
      g_volumes = *dir;
      fs::create_directories(g_volumes);
    } else if (const auto n = value("--pairs")) {
      pairs = std::atoi(n->c_str());
      if (pairs < 1) {
        std::fprintf(stderr, "--pairs: a number of pairs, at least 1\n");
        return 2;
      }
    } else if (arg == "--make") {
      makeOnly = true;
    } else {
      rest.push_back(argv[i]);
    }
  }
  try {
    if (makeOnly) {
      for (const int entries : g_entries) ImagesFor(entries);
      return 0;
    }
    if (pairs > 0) return RunPairs(pairs);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dravik_ntfs_bench: %s\n", e.what());
    return 1;
  }
  int count = static_cast<int>(rest.size());
  rest.push_back(nullptr);
  benchmark::Initialize(&count, rest.data());
  if (benchmark::ReportUnrecognizedArguments(count, rest.data())) return 2;
  Register();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
