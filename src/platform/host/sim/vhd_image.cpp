#include "platform/host/sim/vhd_image.h"

#include <algorithm>
#include <array>

namespace dravik::platform::host {

namespace vhd = bytes::vhd;

std::optional<VhdImage> VhdImage::Open(VhdFileIo io, std::string& why) {
  std::array<std::uint8_t, vhd::kFooterBytes> raw{};
  if (io.fileBytes < vhd::kFooterBytes || !io.read(io.fileBytes - vhd::kFooterBytes, raw)) {
    why = "too short for a virtual hard disk footer";
    return std::nullopt;
  }
  const auto footer = vhd::ParseFooter(raw);
  if (!footer) {
    why = "no valid virtual hard disk footer (cookie, checksum, version, a fixed or dynamic disk)";
    return std::nullopt;
  }
  VhdImage image(std::move(io), *footer);
  const std::uint64_t end = image.io_.fileBytes - vhd::kFooterBytes;
  if (!image.dynamic()) {
    if (footer->currentSize != end) {
      why = "a fixed disk whose size is not the file's bytes before its footer";
      return std::nullopt;
    }
    return image;
  }
  std::array<std::uint8_t, vhd::kDynamicHeaderBytes> rawHeader{};
  if (footer->dataOffset > end || end - footer->dataOffset < rawHeader.size() ||
      !image.io_.read(footer->dataOffset, rawHeader)) {
    why = "the dynamic header lies outside the file";
    return std::nullopt;
  }
  const auto header = vhd::ParseDynamicHeader(rawHeader);
  if (!header) {
    why = "no valid dynamic disk header (cookie, checksum, version, block size)";
    return std::nullopt;
  }
  image.header_ = *header;
  image.bitmapBytes_ = vhd::BitmapBytes(header->blockBytes);
  if (vhd::RoundUp(footer->currentSize, header->blockBytes) / header->blockBytes > header->entries) {
    why = "the block allocation table is shorter than the disk";
    return std::nullopt;
  }
  const std::uint64_t tableBytes = std::uint64_t{header->entries} * 4;
  if (header->tableOffset > end || end - header->tableOffset < tableBytes) {
    why = "the block allocation table lies outside the file";
    return std::nullopt;
  }
  std::vector<std::uint8_t> table(static_cast<std::size_t>(tableBytes));
  if (!image.io_.read(header->tableOffset, table)) {
    why = "the block allocation table could not be read";
    return std::nullopt;
  }
  image.table_.resize(header->entries);
  for (std::size_t i = 0; i < image.table_.size(); ++i)
    image.table_[i] = static_cast<std::uint32_t>(*vhd::LoadBe(table, i * 4, 4));
  // A block must lie wholly before the footer, so every read of it stays inside the file.
  for (const std::uint32_t sector : image.table_) {
    if (sector == vhd::kUnusedBlock) continue;
    const std::uint64_t at = std::uint64_t{sector} * vhd::kSectorBytes;
    if (at > end || end - at < image.bitmapBytes_ + header->blockBytes) {
      why = "a block of the allocation table lies outside the file";
      return std::nullopt;
    }
  }
  return image;
}

std::optional<std::uint64_t> VhdImage::block(std::uint64_t index) const {
  if (index >= table_.size() || table_[index] == vhd::kUnusedBlock) return std::nullopt;
  return std::uint64_t{table_[index]} * vhd::kSectorBytes;
}

bool VhdImage::read(std::uint64_t offset, std::span<std::uint8_t> out) {
  if (offset > diskBytes() || diskBytes() - offset < out.size()) return false;
  if (!dynamic()) return io_.read(offset, out);
  const std::uint64_t blockBytes = header_.blockBytes;
  std::vector<std::uint8_t> bitmap;
  while (!out.empty()) {
    const std::uint64_t index = offset / blockBytes, within = offset % blockBytes;
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), blockBytes - within));
    const auto part = out.first(n);
    const auto at = block(index);
    if (!at) {
      std::fill(part.begin(), part.end(), 0);
    } else {
      bitmap.resize(static_cast<std::size_t>(bitmapBytes_));
      if (!io_.read(*at, bitmap) || !io_.read(*at + bitmapBytes_ + within, part)) return false;
      for (std::size_t i = 0; i < n;) {
        const std::uint64_t sector = (within + i) / vhd::kSectorBytes;
        const std::size_t run = static_cast<std::size_t>(
            std::min<std::uint64_t>(n - i, (sector + 1) * vhd::kSectorBytes - (within + i)));
        if ((bitmap[static_cast<std::size_t>(sector / 8)] & (0x80 >> (sector % 8))) == 0)
          std::fill(part.begin() + static_cast<std::ptrdiff_t>(i), part.begin() + static_cast<std::ptrdiff_t>(i + run), 0);
        i += run;
      }
    }
    out = out.subspan(n);
    offset += n;
  }
  return true;
}

// The new block (a clear bitmap, zero data) goes where the footer was and the footer after it;
// only then does the table name it, so a write cut short leaves the old disk.
bool VhdImage::allocate(std::uint64_t index) {
  const std::uint64_t at = io_.fileBytes - vhd::kFooterBytes;
  const std::uint64_t stride = bitmapBytes_ + header_.blockBytes;
  if (at % vhd::kSectorBytes != 0 || at + stride + vhd::kFooterBytes > vhd::kMaxFileBytes) return false;
  const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(stride), 0);
  const auto footer = vhd::MakeFooter(footer_);
  if (!io_.write(at, zeros) || !io_.write(at + stride, footer)) return false;
  io_.fileBytes = at + stride + vhd::kFooterBytes;
  std::array<std::uint8_t, 4> entry{};
  vhd::StoreBe(entry, 0, 4, at / vhd::kSectorBytes);
  if (!io_.write(header_.tableOffset + index * 4, entry)) return false;
  table_[static_cast<std::size_t>(index)] = static_cast<std::uint32_t>(at / vhd::kSectorBytes);
  return true;
}

bool VhdImage::write(std::uint64_t offset, std::span<const std::uint8_t> in) {
  if (offset > diskBytes() || diskBytes() - offset < in.size()) return false;
  if (!dynamic()) return io_.write(offset, in);
  const std::uint64_t blockBytes = header_.blockBytes;
  std::vector<std::uint8_t> bitmap(static_cast<std::size_t>(bitmapBytes_));
  while (!in.empty()) {
    const std::uint64_t index = offset / blockBytes, within = offset % blockBytes;
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(in.size(), blockBytes - within));
    if (!block(index) && !allocate(index)) return false;
    const std::uint64_t at = *block(index);
    if (!io_.read(at, bitmap) || !io_.write(at + bitmapBytes_ + within, in.first(n))) return false;
    for (std::uint64_t s = within / vhd::kSectorBytes; s <= (within + n - 1) / vhd::kSectorBytes; ++s)
      bitmap[static_cast<std::size_t>(s / 8)] |= static_cast<std::uint8_t>(0x80 >> (s % 8));
    if (!io_.write(at, bitmap)) return false;
    in = in.subspan(n);
    offset += n;
  }
  return true;
}

}  // namespace dravik::platform::host
