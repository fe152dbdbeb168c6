/*
 * Works out the links of a balanced tree from the number of children alone: the middle of a range
 * is its node, and the two halves left over are its subtrees.
 */
#include "container/cfb/red_black.h"

namespace cfb {
namespace {

constexpr uint32_t kNone = 0xFFFFFFFF;

uint32_t Middle(uint32_t low, uint32_t high) { return low < high ? low + (high - low) / 2 : kNone; }

}  // namespace

uint32_t TreeTop(uint32_t n) { return Middle(0, n); }

// The position must be below n, as the loop ends only on meeting it. For n = 5 there are two full
// levels, and position 0, reached through 2 and 1 at depth 2, is red.
TreeLinks LinksOf(uint32_t n, uint32_t position) {
  // Full levels 0..h-1 hold 2^h - 1 nodes; what remains sits at level h.
  uint32_t full_levels = 0;
  while ((uint64_t{1} << (full_levels + 1)) - 1 <= n) ++full_levels;
  uint32_t low = 0, high = n, depth = 0;
  for (;;) {
    const uint32_t middle = Middle(low, high);
    if (middle == position) {
      return {Middle(low, middle), Middle(middle + 1, high), depth == full_levels};
    }
    if (position < middle) {
      high = middle;
    } else {
      low = middle + 1;
    }
    ++depth;
  }
}

}  // namespace cfb
