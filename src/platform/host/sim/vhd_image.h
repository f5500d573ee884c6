// A virtual hard disk file (fixed or dynamic) read and written as the disk it holds. The file's
// bytes come through positioned reads and writes, so this holds no system call; the devices
// port gives it a file descriptor's.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bytes/vhd.h"

namespace dravik::platform::host {

struct VhdFileIo {
  // The whole span at `offset` of the file, or false.
  std::function<bool(std::uint64_t offset, std::span<std::uint8_t> out)> read;
  std::function<bool(std::uint64_t offset, std::span<const std::uint8_t> in)> write;
  std::uint64_t fileBytes = 0;
};

class VhdImage {
 public:
  // Nothing, with the reason, for a file that is not a fixed or dynamic disk of this format
  // with its structures inside the file.
  [[nodiscard]] static std::optional<VhdImage> Open(VhdFileIo io, std::string& why);

  [[nodiscard]] std::uint64_t diskBytes() const { return footer_.currentSize; }
  [[nodiscard]] bool dynamic() const { return footer_.type == bytes::vhd::DiskType::Dynamic; }
  // Disk bytes at `offset`, all inside the disk: a sector never written, or outside every
  // block, reads as zeros.
  [[nodiscard]] bool read(std::uint64_t offset, std::span<std::uint8_t> out);
  // A write into a block not in the file adds the block where the footer stood.
  [[nodiscard]] bool write(std::uint64_t offset, std::span<const std::uint8_t> in);

 private:
  VhdImage(VhdFileIo io, bytes::vhd::Footer footer) : io_(std::move(io)), footer_(footer) {}
  // The block's file offset (of its bitmap); nothing for a block not in the file.
  [[nodiscard]] std::optional<std::uint64_t> block(std::uint64_t index) const;
  bool allocate(std::uint64_t index);

  VhdFileIo io_;
  bytes::vhd::Footer footer_;
  bytes::vhd::DynamicHeader header_;
  std::vector<std::uint32_t> table_;
  std::uint64_t bitmapBytes_ = 0;
};

}  // namespace dravik::platform::host
