#include "capture/vhd_writer.h"

#include <algorithm>
#include <map>
#include <vector>

#include "bytes/vhd.h"

namespace dravik::capture {

namespace vhd = bytes::vhd;
static_assert(kVhdBlockBytes == vhd::kBlockBytes);

std::uint64_t VhdDiskSize(std::uint64_t diskSize, const DiskRanges& ranges) {
  return vhd::RoundUp(std::max(diskSize, ranges.end()), vhd::kSectorBytes);
}

namespace {

// Which blocks hold read bytes, in order.
std::vector<std::uint64_t> UsedBlocks(const DiskRanges& ranges) {
  std::vector<std::uint64_t> used;
  for (const auto& [offset, bytes] : ranges.ranges()) {
    for (std::uint64_t b = offset / vhd::kBlockBytes; b <= (offset + bytes.size() - 1) / vhd::kBlockBytes; ++b)
      if (used.empty() || used.back() != b) used.push_back(b);
  }
  return used;
}

// Where the parts of the file go.
struct Layout {
  std::uint64_t blocks = 0;  // the disk's, used or not
  std::uint64_t tableOffset = vhd::kFooterBytes + vhd::kDynamicHeaderBytes;
  std::uint64_t tableBytes = 0;
  std::uint64_t bitmapBytes = vhd::BitmapBytes(vhd::kBlockBytes);
  std::uint64_t firstBlock = 0;
  std::uint64_t blockStride = 0;  // a block's bitmap and data
};

// The block allocation table in pieces (a disk of many terabytes has a table of many
// megabytes): each used block at its place in the file, every other entry unused.
bool WriteTable(const Layout& layout, const std::vector<std::uint64_t>& used, const VhdSink& sink) {
  constexpr std::size_t kPieceEntries = 16384;
  std::vector<std::uint8_t> piece;
  std::size_t next = 0;  // the next used block to enter
  for (std::uint64_t first = 0; first * 4 < layout.tableBytes; first += kPieceEntries) {
    const auto entries = static_cast<std::size_t>(std::min<std::uint64_t>(kPieceEntries, layout.tableBytes / 4 - first));
    piece.assign(entries * 4, 0xFF);
    for (; next < used.size() && used[next] < first + entries; ++next)
      vhd::StoreBe(piece, static_cast<std::size_t>(used[next] - first) * 4, 4,
                   (layout.firstBlock + next * layout.blockStride) / vhd::kSectorBytes);
    if (!sink(piece)) return false;
  }
  return true;
}

using RangeIterator = std::map<std::uint64_t, std::vector<std::uint8_t>>::const_iterator;

// Block `b`'s bitmap and data from the ranges from `range` on (in order, not overlapping) into
// `block`.
void FillBlock(const Layout& layout, std::uint64_t b, RangeIterator range, RangeIterator rangesEnd,
               std::vector<std::uint8_t>& block) {
  std::fill(block.begin(), block.end(), 0);
  const std::uint64_t start = b * vhd::kBlockBytes, end = start + vhd::kBlockBytes;
  for (auto r = range; r != rangesEnd && r->first < end; ++r) {
    const std::uint64_t from = std::max(start, r->first);
    const std::uint64_t to = std::min<std::uint64_t>(end, r->first + r->second.size());
    std::copy(r->second.begin() + static_cast<std::ptrdiff_t>(from - r->first),
              r->second.begin() + static_cast<std::ptrdiff_t>(to - r->first),
              block.begin() + static_cast<std::ptrdiff_t>(layout.bitmapBytes + (from - start)));
    // Every sector a read touched, even in part, is marked: its other bytes are the zeros the
    // disk is taken to hold there.
    for (std::uint64_t s = (from - start) / vhd::kSectorBytes; s <= (to - 1 - start) / vhd::kSectorBytes; ++s)
      block[static_cast<std::size_t>(s / 8)] |= static_cast<std::uint8_t>(0x80 >> (s % 8));
  }
}

}  // namespace

bool WriteDynamicVhd(std::uint64_t diskSize, const DiskRanges& ranges, const VhdIdentity& id,
                     const VhdSink& sink) {
  const std::uint64_t size = VhdDiskSize(diskSize, ranges);
  Layout layout;
  layout.blocks = vhd::RoundUp(size, vhd::kBlockBytes) / vhd::kBlockBytes;
  if (layout.blocks >= vhd::kUnusedBlock) return false;
  const std::vector<std::uint64_t> used = UsedBlocks(ranges);
  layout.tableBytes = vhd::RoundUp(layout.blocks * 4, vhd::kSectorBytes);
  layout.firstBlock = layout.tableOffset + layout.tableBytes;
  layout.blockStride = layout.bitmapBytes + vhd::kBlockBytes;
  if (layout.firstBlock + used.size() * layout.blockStride + vhd::kFooterBytes > vhd::kMaxFileBytes) return false;

  vhd::Footer footer;
  footer.type = vhd::DiskType::Dynamic;
  footer.dataOffset = vhd::kFooterBytes;
  footer.currentSize = size;
  footer.timestamp = id.timestamp;
  footer.uniqueId = id.uniqueId;
  const auto footerBytes = vhd::MakeFooter(footer);
  const auto header = vhd::MakeDynamicHeader(
      {layout.tableOffset, static_cast<std::uint32_t>(layout.blocks), vhd::kBlockBytes});
  if (!sink(footerBytes) || !sink(header) || !WriteTable(layout, used, sink)) return false;

  std::vector<std::uint8_t> block(static_cast<std::size_t>(layout.blockStride));
  auto range = ranges.ranges().begin();
  const auto rangesEnd = ranges.ranges().end();
  for (const std::uint64_t b : used) {
    // The first range that reaches into this block.
    while (range != rangesEnd && range->first + range->second.size() <= b * vhd::kBlockBytes) ++range;
    FillBlock(layout, b, range, rangesEnd, block);
    if (!sink(block)) return false;
  }
  return sink(footerBytes);
}

}  // namespace dravik::capture
