// The 512-byte header at the start of every compound file, read and written
// in one place. It fixes the sector sizes, where the directory, the mini FAT
// and the DIFAT begin, and holds the first 109 FAT sector numbers.
#pragma once

#include <array>
#include <cstdint>

#include "container/cfb/format.h"

namespace cfb {

struct Header {
  // The minor version that both major versions of the format carry; readers
  // accept others (see tolerance.h), writers put this one.
  static constexpr uint16_t kMinorVersion = 0x3E;
  // The byte-order mark: the file's integers are little-endian.
  static constexpr uint16_t kByteOrder = 0xFFFE;

  uint16_t minor_version = kMinorVersion;
  uint16_t major_version = 3;
  uint16_t byte_order = kByteOrder;
  uint16_t sector_shift = 9;
  uint16_t mini_sector_shift = format::kMiniSectorShift;
  uint32_t dir_sector_count = 0;  // written 0 in version 3
  uint32_t fat_sector_count = 0;
  uint32_t first_dir = format::kEndOfChain;
  uint32_t transaction = 0;
  uint32_t mini_stream_cutoff = format::kMiniStreamCutoff;
  uint32_t first_mini_fat = format::kEndOfChain;
  uint32_t mini_fat_count = 0;
  uint32_t first_difat = format::kEndOfChain;
  uint32_t difat_count = 0;
  std::array<uint32_t, format::kHeaderDifatEntries> difat;  // FREESECT where unused

  Header() { difat.fill(format::kFreeSect); }

  // The fields of bytes[0, 512), whose signature the caller has checked.
  static Header Read(const uint8_t* bytes);
  // All 512 bytes, the signature first.
  void Write(uint8_t* bytes) const;
};

}  // namespace cfb
