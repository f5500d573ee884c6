// The host build's virtual hard disk reader over any file: the input is the file, with the
// footer's and the dynamic header's checksums made right first (so the fuzzer explores the
// structures behind them). The image is read across its first blocks and written once; no read
// or write may leave the file, and a write never makes the file grow past one block and footer.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "bytes/vhd.h"
#include "fuzz_support.h"
#include "platform/host/sim/vhd_image.h"

using namespace dravik;
using namespace dravik::platform::host;
using fuzz::Check;
namespace vhd = bytes::vhd;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  std::vector<std::uint8_t> file(bytes, bytes + size);
  if (file.size() >= vhd::kFooterBytes) {
    const std::span<std::uint8_t> footer(file.data() + file.size() - vhd::kFooterBytes, vhd::kFooterBytes);
    vhd::StoreBe(footer, 64, 4, vhd::Checksum(footer, 64));
    if (const auto f = vhd::ParseFooter(footer); f && f->dataOffset < file.size() &&
                                                  file.size() - f->dataOffset >= vhd::kDynamicHeaderBytes) {
      const std::span<std::uint8_t> header(file.data() + f->dataOffset, vhd::kDynamicHeaderBytes);
      vhd::StoreBe(header, 36, 4, vhd::Checksum(header, 36));
    }
  }
  const std::size_t original = file.size();
  VhdFileIo io{[&file](std::uint64_t at, std::span<std::uint8_t> out) {
                 Check(at <= file.size() && file.size() - at >= out.size(), "a read inside the file");
                 std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(at), out.size(), out.begin());
                 return true;
               },
               [&file](std::uint64_t at, std::span<const std::uint8_t> in) {
                 Check(at <= file.size() + (4u << 20), "a write at most a block past the end");
                 if (file.size() < at + in.size()) file.resize(static_cast<std::size_t>(at + in.size()));
                 std::copy(in.begin(), in.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
                 return true;
               },
               file.size()};
  std::string why;
  auto image = VhdImage::Open(io, why);
  if (!image) {
    Check(!why.empty(), "a refusal says why");
    return 0;
  }
  std::vector<std::uint8_t> piece(4096 + 17);
  const std::uint64_t end = std::min<std::uint64_t>(image->diskBytes(), 8u << 20);
  for (std::uint64_t at = 0; at + piece.size() <= end; at += 1u << 20) Check(image->read(at, piece), "a read inside the disk");
  Check(!image->read(image->diskBytes(), std::span<std::uint8_t>(piece).first(1)), "no read past the disk");
  if (image->diskBytes() > 600) {
    const std::vector<std::uint8_t> data(600, 0xA5);
    const std::uint64_t at = image->diskBytes() / 2;
    if (image->write(at, data)) {
      std::vector<std::uint8_t> back(600);
      Check(image->read(at, back) && back == data, "a write reads back");
    }
  }
  Check(file.size() <= original + 2 * ((2u << 20) + 512) + 512, "a write adds at most the blocks it needs");
  return 0;
}
