// The on-disk structures the raw reader looks at, named once, field by field (byte offsets).
// Fields that the reader does not consult are listed where knowing them explains a check.
#pragma once

#include <cstdint>

namespace dravik::ntfs::layout {

inline constexpr std::uint32_t kSectorBytes = 512;     // the disk's, and the update sequence stride
inline constexpr std::uint32_t kRecordBytes = 1024;    // the usual FILE record
inline constexpr std::uint32_t kMaxRecordBytes = 4096; // the largest that mkntfs makes
inline constexpr std::uint32_t kMaxClusterBytes = 2u << 20;

// NTFS boot sector, the partition's first sector.
namespace boot {
inline constexpr std::uint32_t kBytesPerSector = 0x0B;     // u16, the volume's sector size
inline constexpr std::uint32_t kSectorsPerCluster = 0x0D;  // u8: 2^n, or 256 - n for 2^n
inline constexpr std::uint32_t kClustersPerRecord = 0x40;  // i8: clusters, or -n for 2^n bytes
inline constexpr std::uint32_t kMftStartCluster = 0x30;    // u64 LCN
inline constexpr std::uint32_t kOemId = 0x03;              // 8 bytes, "NTFS    "
}  // namespace boot

// FILE record header.
namespace record {
inline constexpr std::uint32_t kSignature = 0x00;       // "FILE"
inline constexpr std::uint32_t kUsaOffset = 0x04;       // u16
inline constexpr std::uint32_t kUsaCount = 0x06;        // u16, the sequence number included
inline constexpr std::uint32_t kFirstAttribute = 0x14;  // u16
inline constexpr std::uint32_t kFlags = 0x16;           // u16
inline constexpr std::uint16_t kFlagDirectory = 0x0002;
// u32, the record's own number (NTFS 3.1): present when the update sequence array starts at
// kNumberedUsaOffset or later, as it does past the field.
inline constexpr std::uint32_t kRecordNumber = 0x2C;
inline constexpr std::uint32_t kNumberedUsaOffset = 0x30;
inline constexpr std::uint32_t kBaseRecord = 0x20;     // u64 reference: 0 in a base record
inline constexpr std::uint32_t kSignatureValue = 0x454C4946;  // "FILE" as a little-endian word
}  // namespace record

// Attribute header, common part.
namespace attr {
inline constexpr std::uint32_t kType = 0x00;         // u32
inline constexpr std::uint32_t kLength = 0x04;       // u32, the whole attribute
inline constexpr std::uint32_t kNonResident = 0x08;  // u8
inline constexpr std::uint32_t kNameLength = 0x09;   // u8, UTF-16 units; 0 for the unnamed stream
inline constexpr std::uint32_t kNameOffset = 0x0A;   // u16, from the attribute start
inline constexpr std::uint32_t kFlags = 0x0C;        // u16
inline constexpr std::uint32_t kCommonBytes = 0x10;

inline constexpr std::uint16_t kFlagCompressedMask = 0x00FF;
inline constexpr std::uint16_t kFlagEncrypted = 0x4000;

// Resident attribute.
inline constexpr std::uint32_t kValueLength = 0x10;  // u32
inline constexpr std::uint32_t kValueOffset = 0x14;  // u16, from the attribute start

// Non-resident attribute.
inline constexpr std::uint32_t kLowestVcn = 0x10;      // u64, the stream cluster its runs start at
inline constexpr std::uint32_t kLastVcn = 0x18;        // u64, the last one they cover; -1 for none
inline constexpr std::uint32_t kRunListOffset = 0x20;  // u16, from the attribute start
inline constexpr std::uint32_t kDataSize = 0x30;       // u64, the stream's real size
inline constexpr std::uint32_t kInitializedSize = 0x38;  // u64, bytes written; the rest reads as 0

inline constexpr std::uint32_t kTypeAttributeList = 0x20;
inline constexpr std::uint32_t kTypeFileName = 0x30;
inline constexpr std::uint32_t kTypeData = 0x80;
inline constexpr std::uint32_t kTypeIndexRoot = 0x90;
inline constexpr std::uint32_t kTypeIndexAllocation = 0xA0;
inline constexpr std::uint32_t kTypeBitmap = 0xB0;
inline constexpr std::uint32_t kTypeEnd = 0xFFFFFFFF;
}  // namespace attr

// One entry of an $ATTRIBUTE_LIST value: where an attribute (or one extent of a split one) is.
namespace list {
inline constexpr std::uint32_t kType = 0x00;        // u32
inline constexpr std::uint32_t kLength = 0x04;      // u16, the whole entry
inline constexpr std::uint32_t kNameLength = 0x06;  // u8, UTF-16 units
inline constexpr std::uint32_t kNameOffset = 0x07;  // u8, from the entry start
inline constexpr std::uint32_t kLowestVcn = 0x08;   // u64
inline constexpr std::uint32_t kRecord = 0x10;      // u64 reference: 48-bit record number
inline constexpr std::uint32_t kHeaderBytes = 0x1A;
}  // namespace list

// Run list: a header byte (low nibble: length field bytes, high nibble: offset field bytes),
// then the fields; a header of 0 ends the list. Both fields are at most 4 bytes in our range.
namespace run {
inline constexpr unsigned kMaxFieldBytes = 4;
}  // namespace run

// Value of $INDEX_ROOT.
namespace index_root {
inline constexpr std::uint32_t kIndexedType = 0x00;  // u32, 0x30 for a file-name index
inline constexpr std::uint32_t kCollation = 0x04;    // u32, the key order
inline constexpr std::uint32_t kCollationFileName = 0x01;
inline constexpr std::uint32_t kBlockBytes = 0x08;  // i32, bytes per INDX block
inline constexpr std::uint32_t kNode = 0x10;        // the root node's header
}  // namespace index_root

// Index node header, at index_root::kNode or indx::kNode.
namespace node {
inline constexpr std::uint32_t kFirstEntry = 0x00;   // u32, from the header start
inline constexpr std::uint32_t kIndexLength = 0x04;  // i32, bytes in use from the header start
inline constexpr std::uint32_t kAllocatedLength = 0x08;  // u32, bytes the node may use
inline constexpr std::uint32_t kFlags = 0x0C;            // u8
inline constexpr std::uint8_t kFlagLarge = 0x01;         // its entries have sub-nodes
inline constexpr std::uint32_t kHeaderBytes = 0x10;
}  // namespace node

// INDX block, one node of $INDEX_ALLOCATION.
namespace indx {
inline constexpr std::uint32_t kSignature = 0x00;  // "INDX"
inline constexpr std::uint32_t kUsaOffset = 0x04;  // u16
inline constexpr std::uint32_t kUsaCount = 0x06;   // u16
inline constexpr std::uint32_t kVcn = 0x10;        // u64, the block's own VCN in the allocation
inline constexpr std::uint32_t kNode = 0x18;
inline constexpr std::uint32_t kSignatureValue = 0x58444E49;  // "INDX" as a little-endian word
}  // namespace indx

// Index entry of a file-name index ($I30).
namespace entry {
inline constexpr std::uint32_t kRecordNumber = 0x00;  // 48 bits
inline constexpr unsigned kRecordNumberBytes = 6;
inline constexpr std::uint32_t kLength = 0x08;        // u16, the whole entry
inline constexpr std::uint32_t kKeyLength = 0x0A;     // u16, the $FILE_NAME value at kHeaderBytes
inline constexpr std::uint32_t kFlags = 0x0C;         // u32
inline constexpr std::uint32_t kNameLength = 0x50;    // u8, UTF-16 units
inline constexpr std::uint32_t kName = 0x52;          // UTF-16LE
inline constexpr std::uint32_t kHeaderBytes = 0x10;   // the part before the key
inline constexpr std::uint32_t kFlagSubnode = 0x01;  // the entry's last 8 bytes: a child's VCN
inline constexpr std::uint32_t kFlagLast = 0x02;
inline constexpr std::uint32_t kSubnodeBytes = 8;
}  // namespace entry

// Value of $FILE_NAME, and the key of a file-name index entry.
namespace file_name {
inline constexpr std::uint32_t kParent = 0x00;      // u64 reference: 48-bit record number
inline constexpr std::uint32_t kNameLength = 0x40;  // u8, UTF-16 units
inline constexpr std::uint32_t kName = 0x42;        // UTF-16LE
}  // namespace file_name

// The system files the reader consults, by record number.
namespace system_record {
inline constexpr std::uint64_t kMft = 0;
inline constexpr std::uint64_t kRoot = 5;
inline constexpr std::uint64_t kUpcase = 10;
inline constexpr std::uint64_t kUpcaseBytes = 65536 * 2;  // one UTF-16 unit for every unit
}  // namespace system_record

}  // namespace dravik::ntfs::layout
