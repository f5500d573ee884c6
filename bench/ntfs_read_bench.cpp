// ReadNtfsFile against libntfs-3g (mount, look the name up in the root, read, unmount) on the
// same mkntfs volumes, whose root directories hold 10, 1 000 and 10 000 entries. Both report
// the time per call and the bytes read from the image per call (the process's read counter).
//
//   build/host/bin/dravik_ntfs_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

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

// A volume whose root holds znkxd.ini and entries - 1 empty files, and a disk whose first
// partition it is.
Images Make(int entries) {
  static const fs::path dir = [] {
    std::string pattern = (fs::temp_directory_path() / "dravik-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    return fs::path(pattern);
  }();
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
  for (int i = 1; i < entries; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%05d.dat", i);
    ntfs_inode_close(create(name));
  }
  ntfs_inode* file = create("znkxd.ini");
  ntfs_attr* data = ntfs_attr_open(file, AT_DATA, AT_UNNAMED, 0);
  if (data == nullptr ||
      ntfs_attr_pwrite(data, 0, static_cast<s64>(kSettings.size()), kSettings.data()) !=
          static_cast<s64>(kSettings.size()))
    throw std::runtime_error("writing znkxd.ini");
  ntfs_attr_close(data);
  ntfs_inode_close(file);
  ntfs_inode_close(root);
  if (ntfs_umount(vol, FALSE) != 0) throw std::runtime_error("ntfs_umount");

  const std::uint64_t sectors = fs::file_size(images.volume) / 512;
  fs::remove(images.disk);
  std::ofstream(images.disk).close();
  fs::resize_file(images.disk, (2048 + sectors) * 512);
  Run("printf 'label: dos\\nstart=2048, size=" + std::to_string(sectors) +
      ", type=7\\n' | /usr/sbin/sfdisk -q --no-reread --no-tell-kernel '" + images.disk.string() +
      "' >/dev/null");
  Run("dd if='" + images.volume.string() + "' of='" + images.disk.string() +
      "' bs=512 seek=2048 conv=notrunc,sparse status=none");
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

void BM_ReadNtfsFile(benchmark::State& state) {
  const Images& images = ImagesFor(static_cast<int>(state.range(0)));
  const std::string disk = images.disk.string();
  auto devices = dravik::platform::host::MakeDevices(
      [disk](std::u16string_view) -> std::optional<std::string> { return disk; });
  dravik::PositioningLookup positioning;
  const std::uint64_t before = BytesRead();
  for (auto _ : state) {
    auto bytes = dravik::ntfs::ReadNtfsFile(*devices, positioning, 0, 0, "znkxd.ini");
    if (!bytes || bytes->size() != kSettings.size()) {
      state.SkipWithError("znkxd.ini not read");
      break;
    }
    benchmark::DoNotOptimize(bytes);
  }
  Report(state, BytesRead() - before);
}

void BM_Libntfs3g(benchmark::State& state) {
  const Images& images = ImagesFor(static_cast<int>(state.range(0)));
  std::vector<char> buffer(kSettings.size());
  const std::uint64_t before = BytesRead();
  for (auto _ : state) {
    ntfs_volume* vol = ntfs_mount(images.volume.c_str(), NTFS_MNT_RDONLY);
    ntfs_inode* file = vol ? ntfs_pathname_to_inode(vol, nullptr, "znkxd.ini") : nullptr;
    ntfs_attr* data = file ? ntfs_attr_open(file, AT_DATA, AT_UNNAMED, 0) : nullptr;
    const s64 n = data ? ntfs_attr_pread(data, 0, static_cast<s64>(buffer.size()), buffer.data()) : -1;
    if (data) ntfs_attr_close(data);
    if (file) ntfs_inode_close(file);
    if (vol) ntfs_umount(vol, FALSE);
    if (n != static_cast<s64>(kSettings.size())) {
      state.SkipWithError("libntfs-3g did not read znkxd.ini");
      break;
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  Report(state, BytesRead() - before);
}

BENCHMARK(BM_ReadNtfsFile)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Libntfs3g)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
