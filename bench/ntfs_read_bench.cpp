// ReadNtfsFile against libntfs-3g (mount, look the name up in the root, read, unmount) on the
// same mkntfs volumes, whose root directories hold 10, 1 000, 10 000 and 20 000 entries, for
// three names: "znkxd.ini", which sorts after every other name and so lies in the index block
// ntfs-3g allocated last (the scan reads every block before it finds it); "aaaa.ini", which
// sorts first and lies in the first block; and "absent.ini", which is not there. Three forms:
//
//   BM_ReadNtfsFile, BM_Libntfs3g          in-process, malloc as it is: later calls get the
//                                          buffers the earlier ones freed
//   BM_ReadNtfsFileFresh, BM_Libntfs3gFresh in-process with malloc's mmap threshold at 4 KiB, so
//                                          every larger buffer is fresh pages, as in a first
//                                          call or in the DLL
//   BM_DravikVsNtfscatProcess              whole processes, `dravik read-ntfs --image` and
//                                          `ntfscat` in turns, output to /dev/null
//   BM_LargeFilePeakRss                    one `dravik read-ntfs` process per iteration on a
//                                          sparse file of N MiB: its peak RSS beside N
//
// Arguments: entries, then the name: 1 "znkxd.ini", 2 "aaaa.ini", 0 "absent.ini".
//
//   build/host/bin/dravik_ntfs_bench [--benchmark_filter=...]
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

Images Make(int entries) {
  static const ScratchFolder folder;
  const fs::path& dir = folder.path;
  Images images{dir / ("volume" + std::to_string(entries) + ".img"),
                dir / ("disk" + std::to_string(entries) + ".img")};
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

// One iteration spawns both commands, in turns, so that both meet the same load on a shared
// machine; the iteration's time is dravik's, and the counters give both and their ratio.
void BM_DravikVsNtfscatProcess(benchmark::State& state) {
  const Images& images = ImagesFor(static_cast<int>(state.range(0)));
  const std::vector<std::string> dravik{DRAVIK_CLI, "read-ntfs", "--image", images.disk.string(), "0", NameOf(state)};
  const std::vector<std::string> ntfscat{"/usr/bin/ntfscat", images.volume.string(), NameOf(state)};
  const int expected = state.range(1) != 0 ? 0 : 1;
  using Clock = std::chrono::steady_clock;
  auto timed = [](const std::vector<std::string>& command, int& status) {
    const auto start = Clock::now();
    status = Spawn(command);
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  double dravikSeconds = 0, ntfscatSeconds = 0;
  for (auto _ : state) {
    int dravikStatus = 0, ntfscatStatus = 0;
    const double d = timed(dravik, dravikStatus);
    ntfscatSeconds += timed(ntfscat, ntfscatStatus);
    dravikSeconds += d;
    state.SetIterationTime(d);
    if (dravikStatus != expected || ntfscatStatus != expected) {
      state.SkipWithError("a command did not give the expected answer");
      break;
    }
  }
  const double n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["dravik_us"] = dravikSeconds / n * 1e6;
  state.counters["ntfscat_us"] = ntfscatSeconds / n * 1e6;
  state.counters["ratio"] = ntfscatSeconds > 0 ? dravikSeconds / ntfscatSeconds : 0;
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
    for (const int entries : {10, 1000, 10000, 20000}) b->Args({entries, name});
  b->ArgNames({"entries", "name"});
}

BENCHMARK(BM_ReadNtfsFile)->Apply(Sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Libntfs3g)->Apply(Sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DravikVsNtfscatProcess)->Apply(Sizes)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_LargeFilePeakRss)->Arg(64)->Arg(256)->Arg(1024)->Iterations(3)->Unit(benchmark::kMillisecond);
// Last: once set, malloc's thresholds stay fixed for the rest of the process.
BENCHMARK(BM_ReadNtfsFileFresh)->Apply(Sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Libntfs3gFresh)->Apply(Sizes)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
