// The virtual hard disk file format that Windows attaches natively (Disk Management, diskpart
// "attach vdisk") and qemu reads as "vpc": a 512-byte footer at the end (a fixed disk: the disk's
// bytes, then the footer), and for a dynamic disk a copy of the footer at offset 0, a dynamic
// header, a block allocation table of big-endian sector offsets and blocks, each a sector bitmap
// (bit 7 of byte 0 is the block's first sector; a set bit marks a sector that holds data)
// followed by the block's data. Every field is big-endian; both headers carry a checksum, the
// one's complement of the sum of their bytes without the checksum itself.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace dravik::bytes::vhd {

inline constexpr std::size_t kSectorBytes = 512;
inline constexpr std::size_t kFooterBytes = 512;
inline constexpr std::size_t kDynamicHeaderBytes = 1024;
inline constexpr std::uint32_t kBlockBytes = 2u * 1024 * 1024;
inline constexpr std::uint32_t kUnusedBlock = 0xFFFFFFFFu;
inline constexpr std::uint64_t kNoOffset = ~std::uint64_t{0};
inline constexpr std::uint32_t kFormatVersion = 0x00010000;
// A dynamic disk's block allocation table may address at most 2^32 - 1 sectors of file.
inline constexpr std::uint64_t kMaxFileBytes = (std::uint64_t{1} << 32) * kSectorBytes;

enum class DiskType : std::uint32_t { Fixed = 2, Dynamic = 3, Differencing = 4 };

[[nodiscard]] inline std::optional<std::uint64_t> LoadBe(std::span<const std::uint8_t> bytes, std::size_t offset,
                                           std::size_t width) {
  if (width == 0 || width > 8 || offset > bytes.size() || bytes.size() - offset < width)
    return std::nullopt;
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value = value << 8 | bytes[offset + i];
  return value;
}

inline void StoreBe(std::span<std::uint8_t> bytes, std::size_t offset, std::size_t width,
                    std::uint64_t value) {
  for (std::size_t i = 0; i < width; ++i)
    bytes[offset + width - 1 - i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The one's complement of the byte sum, the four bytes at `at` counted as zero.
[[nodiscard]] inline std::uint32_t Checksum(std::span<const std::uint8_t> bytes, std::size_t at) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i)
    if (i < at || i >= at + 4) sum += bytes[i];
  return ~sum;
}

struct Geometry {
  std::uint16_t cylinders = 0;
  std::uint8_t heads = 0;
  std::uint8_t sectorsPerTrack = 0;
  std::uint64_t sectors() const { return std::uint64_t{cylinders} * heads * sectorsPerTrack; }
};

// The format's own cylinder, head and sector calculation for a disk of `sectors`.
inline Geometry GeometryFor(std::uint64_t sectors) {
  constexpr std::uint64_t kMaxSectors = 65535ull * 16 * 255;
  sectors = std::min(sectors, kMaxSectors);
  std::uint64_t spt = 0, heads = 0, cylinderTimesHeads = 0;
  if (sectors >= 65535ull * 16 * 63) {
    spt = 255;
    heads = 16;
    cylinderTimesHeads = sectors / spt;
  } else {
    spt = 17;
    cylinderTimesHeads = sectors / spt;
    heads = std::max<std::uint64_t>((cylinderTimesHeads + 1023) / 1024, 4);
    if (cylinderTimesHeads >= heads * 1024 || heads > 16) {
      spt = 31;
      heads = 16;
      cylinderTimesHeads = sectors / spt;
    }
    if (cylinderTimesHeads >= heads * 1024) {
      spt = 63;
      heads = 16;
      cylinderTimesHeads = sectors / spt;
    }
  }
  return {static_cast<std::uint16_t>(cylinderTimesHeads / heads), static_cast<std::uint8_t>(heads),
          static_cast<std::uint8_t>(spt)};
}

struct Footer {
  DiskType type = DiskType::Dynamic;
  std::uint64_t dataOffset = kNoOffset;  // the dynamic header; none for a fixed disk
  std::uint64_t currentSize = 0;         // the disk's size in bytes
  std::uint32_t timestamp = 0;           // seconds since 2000-01-01 00:00:00 UTC
  std::array<std::uint8_t, 16> uniqueId{};
};

// Readers that size the disk from its cylinders, heads and sectors (Virtual PC, and qemu for
// such creators) take the footer's size instead when the geometry is the largest there is; so a
// disk whose size the geometry cannot state exactly carries that one.
inline Geometry FooterGeometry(std::uint64_t bytes) {
  const Geometry exact = GeometryFor(bytes / kSectorBytes);
  if (exact.sectors() * kSectorBytes == bytes) return exact;
  return {65535, 16, 255};
}

inline std::array<std::uint8_t, kFooterBytes> MakeFooter(const Footer& f) {
  std::array<std::uint8_t, kFooterBytes> b{};
  const char cookie[] = "conectix";
  std::copy(cookie, cookie + 8, b.begin());
  StoreBe(b, 8, 4, 2);  // features: the reserved bit, always set
  StoreBe(b, 12, 4, kFormatVersion);
  StoreBe(b, 16, 8, f.dataOffset);
  StoreBe(b, 24, 4, f.timestamp);
  const char creator[] = "drvk";
  std::copy(creator, creator + 4, b.begin() + 28);
  StoreBe(b, 32, 4, 0x00010000);
  StoreBe(b, 36, 4, 0x5769326B);  // "Wi2k": the host is Windows
  StoreBe(b, 40, 8, f.currentSize);
  StoreBe(b, 48, 8, f.currentSize);
  const Geometry g = FooterGeometry(f.currentSize);
  StoreBe(b, 56, 2, g.cylinders);
  b[58] = g.heads;
  b[59] = g.sectorsPerTrack;
  StoreBe(b, 60, 4, static_cast<std::uint32_t>(f.type));
  std::copy(f.uniqueId.begin(), f.uniqueId.end(), b.begin() + 68);
  StoreBe(b, 64, 4, Checksum(b, 64));
  return b;
}

// A footer with its cookie, checksum and version right, of a fixed or dynamic disk.
[[nodiscard]] inline std::optional<Footer> ParseFooter(std::span<const std::uint8_t> b) {
  if (b.size() < kFooterBytes || !std::equal(b.begin(), b.begin() + 8, "conectix")) return std::nullopt;
  b = b.first(kFooterBytes);
  if (LoadBe(b, 64, 4) != Checksum(b, 64)) return std::nullopt;
  if ((*LoadBe(b, 12, 4) >> 16) != 1) return std::nullopt;
  Footer f;
  const auto type = *LoadBe(b, 60, 4);
  if (type != static_cast<std::uint32_t>(DiskType::Fixed) && type != static_cast<std::uint32_t>(DiskType::Dynamic))
    return std::nullopt;
  f.type = static_cast<DiskType>(type);
  f.dataOffset = *LoadBe(b, 16, 8);
  f.currentSize = *LoadBe(b, 48, 8);
  f.timestamp = static_cast<std::uint32_t>(*LoadBe(b, 24, 4));
  std::copy(b.begin() + 68, b.begin() + 84, f.uniqueId.begin());
  return f;
}

struct DynamicHeader {
  std::uint64_t tableOffset = 0;  // the block allocation table, from the file's start
  std::uint32_t entries = 0;      // blocks the table holds
  std::uint32_t blockBytes = kBlockBytes;
};

inline std::array<std::uint8_t, kDynamicHeaderBytes> MakeDynamicHeader(const DynamicHeader& h) {
  std::array<std::uint8_t, kDynamicHeaderBytes> b{};
  const char cookie[] = "cxsparse";
  std::copy(cookie, cookie + 8, b.begin());
  StoreBe(b, 8, 8, kNoOffset);
  StoreBe(b, 16, 8, h.tableOffset);
  StoreBe(b, 24, 4, kFormatVersion);
  StoreBe(b, 28, 4, h.entries);
  StoreBe(b, 32, 4, h.blockBytes);
  StoreBe(b, 36, 4, Checksum(b, 36));
  return b;
}

// A header with its cookie and checksum right and blocks of whole sectors, a power of two.
[[nodiscard]] inline std::optional<DynamicHeader> ParseDynamicHeader(std::span<const std::uint8_t> b) {
  if (b.size() < kDynamicHeaderBytes || !std::equal(b.begin(), b.begin() + 8, "cxsparse")) return std::nullopt;
  b = b.first(kDynamicHeaderBytes);
  if (LoadBe(b, 36, 4) != Checksum(b, 36)) return std::nullopt;
  if ((*LoadBe(b, 24, 4) >> 16) != 1) return std::nullopt;
  DynamicHeader h;
  h.tableOffset = *LoadBe(b, 16, 8);
  h.entries = static_cast<std::uint32_t>(*LoadBe(b, 28, 4));
  h.blockBytes = static_cast<std::uint32_t>(*LoadBe(b, 32, 4));
  const std::uint32_t s = h.blockBytes;
  if (s < kSectorBytes || (s & (s - 1)) != 0) return std::nullopt;
  return h;
}

// A block's sector bitmap, one bit per sector, padded to whole sectors.
inline std::uint64_t BitmapBytes(std::uint32_t blockBytes) {
  const std::uint64_t bits = blockBytes / kSectorBytes;
  return ((bits + 7) / 8 + kSectorBytes - 1) / kSectorBytes * kSectorBytes;
}

inline std::uint64_t RoundUp(std::uint64_t value, std::uint64_t unit) {
  return (value + unit - 1) / unit * unit;
}

}  // namespace dravik::bytes::vhd
