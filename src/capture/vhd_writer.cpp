#include "capture/vhd_writer.h"

#include <algorithm>
#include <vector>

#include "bytes/vhd.h"

namespace dravik::capture {

namespace vhd = bytes::vhd;
static_assert(kVhdBlockBytes == vhd::kBlockBytes);

std::uint64_t VhdDiskSize(std::uint64_t diskSize, const DiskRanges& ranges) {
  return vhd::RoundUp(std::max(diskSize, ranges.end()), vhd::kSectorBytes);
}

bool WriteDynamicVhd(std::uint64_t diskSize, const DiskRanges& ranges, const VhdIdentity& id,
                     const VhdSink& sink) {
  const std::uint64_t size = VhdDiskSize(diskSize, ranges);
  const std::uint64_t blocks = vhd::RoundUp(size, vhd::kBlockBytes) / vhd::kBlockBytes;
  if (blocks >= vhd::kUnusedBlock) return false;

  // Which blocks hold read bytes, in order.
  std::vector<std::uint64_t> used;
  for (const auto& [offset, bytes] : ranges.ranges()) {
    for (std::uint64_t b = offset / vhd::kBlockBytes; b <= (offset + bytes.size() - 1) / vhd::kBlockBytes; ++b)
      if (used.empty() || used.back() != b) used.push_back(b);
  }

  const std::uint64_t tableOffset = vhd::kFooterBytes + vhd::kDynamicHeaderBytes;
  const std::uint64_t tableBytes = vhd::RoundUp(blocks * 4, vhd::kSectorBytes);
  const std::uint64_t bitmapBytes = vhd::BitmapBytes(vhd::kBlockBytes);
  const std::uint64_t firstBlock = tableOffset + tableBytes;
  const std::uint64_t blockStride = bitmapBytes + vhd::kBlockBytes;
  if (firstBlock + used.size() * blockStride + vhd::kFooterBytes > vhd::kMaxFileBytes) return false;

  vhd::Footer footer;
  footer.type = vhd::DiskType::Dynamic;
  footer.dataOffset = vhd::kFooterBytes;
  footer.currentSize = size;
  footer.timestamp = id.timestamp;
  footer.uniqueId = id.uniqueId;
  const auto footerBytes = vhd::MakeFooter(footer);
  const auto header = vhd::MakeDynamicHeader({tableOffset, static_cast<std::uint32_t>(blocks), vhd::kBlockBytes});
  if (!sink(footerBytes) || !sink(header)) return false;

  // The table in pieces: a disk of many terabytes has a table of many megabytes.
  constexpr std::size_t kPieceEntries = 16384;
  std::vector<std::uint8_t> piece;
  std::size_t next = 0;  // the next used block to enter
  for (std::uint64_t first = 0; first * 4 < tableBytes; first += kPieceEntries) {
    const auto entries = static_cast<std::size_t>(std::min<std::uint64_t>(kPieceEntries, tableBytes / 4 - first));
    piece.assign(entries * 4, 0xFF);
    for (; next < used.size() && used[next] < first + entries; ++next)
      vhd::StoreBe(piece, static_cast<std::size_t>(used[next] - first) * 4, 4,
                   (firstBlock + next * blockStride) / vhd::kSectorBytes);
    if (!sink(piece)) return false;
  }

  std::vector<std::uint8_t> block(static_cast<std::size_t>(blockStride));
  auto range = ranges.ranges().begin();
  for (const std::uint64_t b : used) {
    std::fill(block.begin(), block.end(), 0);
    const std::uint64_t start = b * vhd::kBlockBytes, end = start + vhd::kBlockBytes;
    // The first range that reaches into this block; ranges are in order and do not overlap.
    while (range != ranges.ranges().end() && range->first + range->second.size() <= start) ++range;
    for (auto r = range; r != ranges.ranges().end() && r->first < end; ++r) {
      const std::uint64_t from = std::max(start, r->first);
      const std::uint64_t to = std::min<std::uint64_t>(end, r->first + r->second.size());
      std::copy(r->second.begin() + static_cast<std::ptrdiff_t>(from - r->first),
                r->second.begin() + static_cast<std::ptrdiff_t>(to - r->first),
                block.begin() + static_cast<std::ptrdiff_t>(bitmapBytes + (from - start)));
      // Every sector a read touched, even in part, is marked: its other bytes are the zeros
      // the disk is taken to hold there.
      for (std::uint64_t s = (from - start) / vhd::kSectorBytes; s <= (to - 1 - start) / vhd::kSectorBytes; ++s)
        block[static_cast<std::size_t>(s / 8)] |= static_cast<std::uint8_t>(0x80 >> (s % 8));
    }
    if (!sink(block)) return false;
  }
  return sink(footerBytes);
}

}  // namespace dravik::capture
