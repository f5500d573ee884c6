// The byte layer: loaders at the edges of their span, the MBR entry reader, the registry value's
// decodings.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "bytes/le.h"
#include "bytes/mbr.h"
#include "mbr_builder.h"
#include "platform/ports.h"

namespace dravik {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(BytesLoad, FieldsInsideTheSpanOnly) {
  const Bytes b = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88};
  constexpr std::uint64_t kFar = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(bytes::LoadU16(b, 0), 0x0201);
  EXPECT_EQ(bytes::LoadU32(b, 4), 0x88070605u);
  EXPECT_EQ(bytes::LoadU64(b, 0), 0x8807060504030201u);
  EXPECT_EQ(bytes::LoadU8(b, 7), 0x88);
  EXPECT_EQ(bytes::LoadI32(b, 4), static_cast<std::int32_t>(0x88070605u));
  EXPECT_FALSE(bytes::LoadU8(b, 8));   // one past the end
  EXPECT_FALSE(bytes::LoadU32(b, 5));  // its last byte past the end
  EXPECT_FALSE(bytes::LoadU16(b, kFar));
  EXPECT_FALSE(bytes::LoadU64(Bytes{}, 0));

  struct Case {
    std::uint64_t offset;
    unsigned width;
    std::optional<std::uint64_t> unsignedValue;
    std::optional<std::int64_t> signedValue;
  };
  const std::vector<Case> cases = {
      {0, 1, 0x01, 1},
      {6, 2, 0x8807, -0x77F9},  // the top bit of the last byte is the sign
      {5, 3, 0x880706, -0x77F8FA},
      {0, 8, 0x8807060504030201u, static_cast<std::int64_t>(0x8807060504030201u)},
      {0, 0, std::nullopt, std::nullopt},
      {0, 9, std::nullopt, std::nullopt},
      {7, 2, std::nullopt, std::nullopt},
      {kFar, 1, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bytes::LoadUnsigned(b, c.offset, c.width), c.unsignedValue) << c.offset << "/" << c.width;
    EXPECT_EQ(bytes::LoadSigned(b, c.offset, c.width), c.signedValue) << c.offset << "/" << c.width;
  }

  Bytes out(6, 0xEE);
  bytes::StoreU16(out, 0, 0xBEEF);
  bytes::StoreU32(out, 2, 0x12345678);
  EXPECT_EQ(out, (Bytes{0xEF, 0xBE, 0x78, 0x56, 0x34, 0x12}));
}

TEST(BytesMbr, EntriesAndSignatureAsTheBuilderWritesThem) {
  const std::vector<mbr::TableEntry> entries = {{mbr::kActive, 0x07, 2048, 4096},
                                                {0, 0x0F, 0xFFFFFFF0u, 16}};
  const Bytes disk = testing::MbrDisk(mbr::kSectorBytes, entries);
  EXPECT_TRUE(mbr::HasBootSignature(disk));
  const auto second = mbr::LoadEntry(disk, 1);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->type, 0x0F);
  EXPECT_EQ(second->firstSector, 0xFFFFFFF0u);
  EXPECT_EQ(second->sectorCount, 16u);
  EXPECT_TRUE(mbr::IsExtendedType(second->type));
  EXPECT_EQ(mbr::LoadEntry(disk, 0)->bootIndicator, mbr::kActive);
  EXPECT_EQ(mbr::LoadEntry(disk, 2)->type, 0);
  EXPECT_FALSE(mbr::LoadEntry(disk, 4));
  // A span that ends inside the table holds neither the cut entry nor the signature.
  const std::span<const std::uint8_t> cut(disk.data(), mbr::kPartitionTable + mbr::kEntryBytes + 8);
  EXPECT_TRUE(mbr::LoadEntry(cut, 0));
  EXPECT_FALSE(mbr::LoadEntry(cut, 1));
  EXPECT_FALSE(mbr::HasBootSignature(cut));
}

TEST(RegistryValueDecoding, DwordAndText) {
  platform::RegistryValue v;
  v.data = {0x78, 0x56, 0x34};
  EXPECT_FALSE(v.dword());  // fewer than four bytes
  v.data.push_back(0x12);
  EXPECT_EQ(v.dword(), 0x12345678u);

  struct Case {
    Bytes data;
    std::u16string text;
  };
  const std::vector<Case> cases = {
      {{'K', 0, 'X', 0, 0, 0, 'Z', 0}, u"KX"},  // up to the first NUL
      {{'K', 0, 'X', 0}, u"KX"},                // no NUL at all
      {{'K', 0, 'X'}, u"K"},                    // an odd last byte is no unit
      {{0xAC, 0x20}, u"\u20AC"},
      {{}, u""},
  };
  for (const auto& c : cases) {
    v.data = c.data;
    EXPECT_EQ(v.text(), c.text) << c.data.size();
  }
}

}  // namespace
}  // namespace dravik
