// One 128-byte directory entry: an element's name, type, place in its
// parent's sibling tree, first child, and its stream's start and size. The
// reader and the writer share this one codec.
#pragma once

#include <cstdint>
#include <string>

#include "container/cfb/cfb.h"
#include "container/cfb/format.h"

namespace cfb {

struct DirEntry {
  std::u16string name;
  uint8_t type = format::kTypeUnused;
  uint8_t color = format::kRed;
  uint32_t left = format::kNoStream, right = format::kNoStream, child = format::kNoStream;
  CLSID clsid;
  uint32_t state_bits = 0;
  uint64_t created = 0, modified = 0;
  uint32_t start = 0;
  uint64_t size = 0;

  // The name ends at its first zero unit within the 32 stored, whatever the
  // length field says (see tolerance.h); version 3 files keep only the lower
  // 32 bits of the size.
  static DirEntry Read(const uint8_t* bytes, uint16_t major_version);
  // All 128 bytes; the name, at most 32 units, with its terminating zero
  // counted in the length field (0 for an unnamed, unused entry).
  void Write(uint8_t* bytes) const;
};

}  // namespace cfb
