#include "container/cfb/red_black.h"

namespace cfb {
namespace {

constexpr uint32_t kNone = 0xFFFFFFFF;

uint32_t Build(uint32_t low, uint32_t high, uint32_t depth, uint32_t red_depth,
               std::vector<TreeLinks>& links) {
  if (low >= high) return kNone;
  const uint32_t middle = low + (high - low) / 2;
  links[middle].left = Build(low, middle, depth + 1, red_depth, links);
  links[middle].right = Build(middle + 1, high, depth + 1, red_depth, links);
  links[middle].red = depth == red_depth;
  return middle;
}

}  // namespace

uint32_t LayOutRedBlackTree(uint32_t n, std::vector<TreeLinks>* links) {
  links->assign(n, TreeLinks{});
  // Full levels 0..h-1 hold 2^h - 1 nodes; what remains sits at level h.
  uint32_t full_levels = 0;
  while ((uint64_t{1} << (full_levels + 1)) - 1 <= n) ++full_levels;
  return Build(0, n, 0, full_levels, *links);
}

}  // namespace cfb
