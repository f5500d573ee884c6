// Bounds-checked little-endian loads over on-disk bytes. A field that does not lie wholly inside
// the span yields nothing, so a bad offset read from the disk can never read past a buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace dravik::bytes {

template <class T>
[[nodiscard]] std::optional<T> LoadLe(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
  static_assert(sizeof(T) <= 8);
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return std::nullopt;
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i)
    value |= static_cast<std::uint64_t>(bytes[static_cast<std::size_t>(offset) + i]) << (8 * i);
  return static_cast<T>(value);
}

[[nodiscard]] inline std::optional<std::uint8_t> LoadU8(std::span<const std::uint8_t> b, std::uint64_t off) {
  return LoadLe<std::uint8_t>(b, off);
}
[[nodiscard]] inline std::optional<std::uint16_t> LoadU16(std::span<const std::uint8_t> b, std::uint64_t off) {
  return LoadLe<std::uint16_t>(b, off);
}
[[nodiscard]] inline std::optional<std::uint32_t> LoadU32(std::span<const std::uint8_t> b, std::uint64_t off) {
  return LoadLe<std::uint32_t>(b, off);
}
[[nodiscard]] inline std::optional<std::int32_t> LoadI32(std::span<const std::uint8_t> b, std::uint64_t off) {
  return LoadLe<std::int32_t>(b, off);
}
[[nodiscard]] inline std::optional<std::uint64_t> LoadU64(std::span<const std::uint8_t> b, std::uint64_t off) {
  return LoadLe<std::uint64_t>(b, off);
}

// An unsigned field of 1 to 8 bytes (run-list lengths, 48-bit record numbers).
[[nodiscard]] inline std::optional<std::uint64_t> LoadUnsigned(std::span<const std::uint8_t> bytes,
                                                 std::uint64_t offset, unsigned width) {
  if (width == 0 || width > 8) return std::nullopt;
  if (offset > bytes.size() || bytes.size() - offset < width) return std::nullopt;
  std::uint64_t value = 0;
  for (unsigned i = 0; i < width; ++i)
    value |= static_cast<std::uint64_t>(bytes[static_cast<std::size_t>(offset) + i]) << (8 * i);
  return value;
}

// A two's-complement field of 1 to 8 bytes, sign taken from the top bit of its last byte.
[[nodiscard]] inline std::optional<std::int64_t> LoadSigned(std::span<const std::uint8_t> bytes,
                                              std::uint64_t offset, unsigned width) {
  auto raw = LoadUnsigned(bytes, offset, width);
  if (!raw) return std::nullopt;
  std::uint64_t value = *raw;
  if (width < 8 && (value >> (8 * width - 1)) != 0) value |= ~std::uint64_t{0} << (8 * width);
  return static_cast<std::int64_t>(value);
}

// Stores write into buffers the library sized itself; the caller keeps the field inside.
// An unsigned field of 1 to 8 bytes, the low `width` bytes of `value`.
inline void StoreUnsigned(std::span<std::uint8_t> bytes, std::size_t offset, std::uint64_t value,
                          unsigned width) {
  for (unsigned i = 0; i < width && i < 8; ++i)
    bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline void StoreU16(std::span<std::uint8_t> bytes, std::size_t offset, std::uint16_t value) {
  StoreUnsigned(bytes, offset, value, 2);
}

inline void StoreU32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value) {
  StoreUnsigned(bytes, offset, value, 4);
}

inline void StoreU64(std::span<std::uint8_t> bytes, std::size_t offset, std::uint64_t value) {
  StoreUnsigned(bytes, offset, value, 8);
}

}  // namespace dravik::bytes
