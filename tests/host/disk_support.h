// Shared pieces of the disk host tests: the tools that lay out and boot disk images, scratch
// directories, and a library object whose raw devices are the host build's own.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "base/library.h"
#include "platform/host/devices.h"

namespace dravik::hosttest {

// The full path of a tool on PATH or in the system directories; the test fails when it is
// missing (scripts/setup-deps installs every one of them).
std::string Tool(const std::string& name);

// Runs a shell command; its exit status.
int Shell(const std::string& command);
std::string ReadText(const std::filesystem::path& path);
std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path, std::size_t count,
                                    std::uint64_t offset = 0);

struct ScratchDir {
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::filesystem::path path;
};

// A tmpfs of `kibibytes` mounted on `dir` (made if missing) for as long as the object lives, so
// that a write can run out of space part-way; mounted() is false where this process may not
// mount (not root), and the caller skips.
class SmallVolume {
 public:
  SmallVolume(const std::filesystem::path& dir, int kibibytes);
  ~SmallVolume();
  SmallVolume(const SmallVolume&) = delete;
  SmallVolume& operator=(const SmallVolume&) = delete;
  bool mounted() const { return mounted_; }
  // Fills what space is left with a file of its own, `name`, in the volume.
  void fill(const std::string& name = "filler") const;

 private:
  std::filesystem::path dir_;
  bool mounted_ = false;
};

// A disk image of `mebibytes` laid out by sfdisk from `script`.
void MakeDisk(const std::filesystem::path& image, int mebibytes, const std::string& script);

// One partition as `sfdisk --dump` lists it.
struct DumpedPartition {
  int number = 0;  // the N of imageN
  std::uint64_t start = 0, size = 0;
  int type = 0;
  bool bootable = false;
};
std::vector<DumpedPartition> DumpDisk(const std::filesystem::path& image);

// A library object over the fake machine, except that \\.\PhysicalDrive0 is `image` opened by
// the host build's raw devices. Traces are collected by the fake debugger.
struct HostDiskLibrary {
  explicit HostDiskLibrary(std::filesystem::path image);
  testing::FakePlatform machine;
  std::unique_ptr<platform::Devices> devices;
  std::unique_ptr<Library> lib;
};

}  // namespace dravik::hosttest
