// The sibling tree of one storage's children, written as a red-black tree.
#pragma once

#include <cstdint>
#include <vector>

namespace cfb {

struct TreeLinks {
  uint32_t left = 0xFFFFFFFF, right = 0xFFFFFFFF;
  bool red = false;
};

// For n children in comparison order: their links (as positions 0..n-1,
// 0xFFFFFFFF for none) and the position of the tree's root. The tree is
// balanced by halving: every level is full but the last, whose nodes are
// red, so the root is black, no red node has a red child and every path has
// the same number of black nodes.
uint32_t LayOutRedBlackTree(uint32_t n, std::vector<TreeLinks>* links);

}  // namespace cfb
