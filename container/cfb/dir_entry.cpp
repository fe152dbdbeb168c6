/*
 * Converts a directory entry between its stored bytes and a DirEntry. Read and Write go through
 * the same byte offsets, so a layout change made there reaches both. Each needs a buffer holding a
 * whole entry, since neither is told its length.
 */
#include "container/cfb/dir_entry.h"

#include <algorithm>
#include <cstring>

namespace cfb {

using namespace format;

namespace {

constexpr size_t kNameUnitsStored = 32;
constexpr size_t kNameLengthAt = 0x40;
constexpr size_t kTypeAt = 0x42;
constexpr size_t kColorAt = 0x43;
constexpr size_t kLeftAt = 0x44;
constexpr size_t kRightAt = 0x48;
constexpr size_t kChildAt = 0x4C;
constexpr size_t kClsidAt = 0x50;
constexpr size_t kStateBitsAt = 0x60;
constexpr size_t kCreatedAt = 0x64;
constexpr size_t kModifiedAt = 0x6C;
constexpr size_t kStartAt = 0x74;
constexpr size_t kSizeAt = 0x78;

}  // namespace

DirEntry DirEntry::Read(const uint8_t* e, uint16_t major_version) {
  DirEntry entry;
  for (size_t k = 0; k < kNameUnitsStored; ++k) {
    const char16_t c = Get16(e + 2 * k);
    if (c == 0) break;
    entry.name += c;
  }
  entry.type = e[kTypeAt];
  entry.color = e[kColorAt];
  entry.left = Get32(e + kLeftAt);
  entry.right = Get32(e + kRightAt);
  entry.child = Get32(e + kChildAt);
  std::memcpy(entry.clsid.bytes, e + kClsidAt, sizeof entry.clsid.bytes);
  entry.state_bits = Get32(e + kStateBitsAt);
  entry.created = Get64(e + kCreatedAt);
  entry.modified = Get64(e + kModifiedAt);
  entry.start = Get32(e + kStartAt);
  // Under version 3 the upper half is ignored even when set: a stored 0x100000010 reads as 0x10.
  entry.size = major_version == 3 ? Get32(e + kSizeAt) : Get64(e + kSizeAt);
  return entry;
}

void DirEntry::Write(uint8_t* e) const {
  // Zeroes what no later line sets, such as the units after a short name, so a reused buffer
  // leaves no old bytes behind.
  std::memset(e, 0, kDirEntrySize);
  const size_t units = std::min(name.size(), kNameUnitsStored);
  for (size_t i = 0; i < units; ++i) Put16(e + 2 * i, name[i]);
  // The length is in bytes, not units: a name of 5 units gives (5 + 1) * 2 = 12.
  Put16(e + kNameLengthAt, static_cast<uint16_t>(units == 0 ? 0 : (units + 1) * 2));
  e[kTypeAt] = type;
  e[kColorAt] = color;
  Put32(e + kLeftAt, left);
  Put32(e + kRightAt, right);
  Put32(e + kChildAt, child);
  std::memcpy(e + kClsidAt, clsid.bytes, sizeof clsid.bytes);
  Put32(e + kStateBitsAt, state_bits);
  Put64(e + kCreatedAt, created);
  Put64(e + kModifiedAt, modified);
  Put32(e + kStartAt, start);
  Put64(e + kSizeAt, size);
}

}  // namespace cfb
