/*
 * Compares two files in 64 KiB steps through ReadAt, so descriptor and memory files can be mixed.
 */
#include <string>

#include "container/cfb/os.h"

namespace cfb::os {

bool SameBytes(const File& a, const File& b, uint64_t size) {
  constexpr size_t kChunk = 64 * 1024;
  std::string x(kChunk, '\0'), y(kChunk, '\0');
  for (uint64_t at = 0; at < size; at += kChunk) {
    size_t got_x = 0, got_y = 0;
    // Unequal counts mean one file ended sooner.
    if (Failed(ReadAt(a, at, x.data(), kChunk, &got_x)) ||
        Failed(ReadAt(b, at, y.data(), kChunk, &got_y)) || got_x != got_y ||
        x.compare(0, got_x, y, 0, got_y) != 0) {
      return false;
    }
  }
  // A size of 0 gets here without a read.
  return true;
}

}  // namespace cfb::os
