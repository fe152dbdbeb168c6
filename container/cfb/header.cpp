/*
 * Converts between the 512 raw bytes at the start of a compound file and a Header value, each
 * field at a fixed byte offset. Read and Write share one set of offsets, so a changed offset moves
 * a field in both directions at once. Neither checks a value: Read hands on what the bytes say,
 * and the caller decides what to accept.
 */
#include "container/cfb/header.h"

#include <cstring>

namespace cfb {

using namespace format;

namespace {

// Field offsets; the 16 bytes after the signature are a CLSID, always zero.
constexpr size_t kMinorVersionAt = 0x18;
constexpr size_t kMajorVersionAt = 0x1A;
constexpr size_t kByteOrderAt = 0x1C;
constexpr size_t kSectorShiftAt = 0x1E;
constexpr size_t kMiniSectorShiftAt = 0x20;
constexpr size_t kDirSectorCountAt = 0x28;
constexpr size_t kFatSectorCountAt = 0x2C;
constexpr size_t kFirstDirAt = 0x30;
constexpr size_t kTransactionAt = 0x34;
constexpr size_t kMiniStreamCutoffAt = 0x38;
constexpr size_t kFirstMiniFatAt = 0x3C;
constexpr size_t kMiniFatCountAt = 0x40;
constexpr size_t kFirstDifatAt = 0x44;
constexpr size_t kDifatCountAt = 0x48;
// The 109 entries of 4 bytes run from 0x4C (76) to 76 + 436 = 512, exactly the end of the header.
constexpr size_t kDifatAt = 0x4C;

}  // namespace

// The caller must supply all 512 bytes, since the last DIFAT entry ends at the final one.
Header Header::Read(const uint8_t* h) {
  Header header;
  header.minor_version = Get16(h + kMinorVersionAt);
  header.major_version = Get16(h + kMajorVersionAt);
  header.byte_order = Get16(h + kByteOrderAt);
  header.sector_shift = Get16(h + kSectorShiftAt);
  header.mini_sector_shift = Get16(h + kMiniSectorShiftAt);
  header.dir_sector_count = Get32(h + kDirSectorCountAt);
  header.fat_sector_count = Get32(h + kFatSectorCountAt);
  header.first_dir = Get32(h + kFirstDirAt);
  header.transaction = Get32(h + kTransactionAt);
  header.mini_stream_cutoff = Get32(h + kMiniStreamCutoffAt);
  header.first_mini_fat = Get32(h + kFirstMiniFatAt);
  header.mini_fat_count = Get32(h + kMiniFatCountAt);
  header.first_difat = Get32(h + kFirstDifatAt);
  header.difat_count = Get32(h + kDifatCountAt);
  for (size_t i = 0; i < kHeaderDifatEntries; ++i) header.difat[i] = Get32(h + kDifatAt + 4 * i);
  return header;
}

void Header::Write(uint8_t* h) const {
  // Clears the block first because the calls below leave gaps: the CLSID after the signature and
  // the six bytes from 0x22 to 0x27 would otherwise keep whatever the buffer held.
  std::memset(h, 0, kHeaderSize);
  std::memcpy(h, kMagic, sizeof kMagic);
  Put16(h + kMinorVersionAt, minor_version);
  Put16(h + kMajorVersionAt, major_version);
  Put16(h + kByteOrderAt, byte_order);
  Put16(h + kSectorShiftAt, sector_shift);
  Put16(h + kMiniSectorShiftAt, mini_sector_shift);
  Put32(h + kDirSectorCountAt, dir_sector_count);
  Put32(h + kFatSectorCountAt, fat_sector_count);
  Put32(h + kFirstDirAt, first_dir);
  Put32(h + kTransactionAt, transaction);
  Put32(h + kMiniStreamCutoffAt, mini_stream_cutoff);
  Put32(h + kFirstMiniFatAt, first_mini_fat);
  Put32(h + kMiniFatCountAt, mini_fat_count);
  Put32(h + kFirstDifatAt, first_difat);
  Put32(h + kDifatCountAt, difat_count);
  for (size_t i = 0; i < kHeaderDifatEntries; ++i) Put32(h + kDifatAt + 4 * i, difat[i]);
}

}  // namespace cfb
