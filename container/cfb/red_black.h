// The sibling tree of one storage's children, written as a red-black tree.
#pragma once

#include <cstdint>

namespace cfb {

struct TreeLinks {
  uint32_t left = 0xFFFFFFFF, right = 0xFFFFFFFF;
  bool red = false;
};

// For n children in comparison order, the tree is balanced by halving:
// every level is full but the last, whose nodes are red, so the root is
// black, no red node has a red child and every path has the same number of
// black nodes. Positions run 0..n-1, 0xFFFFFFFF for none.
// The position of the tree's root (none when n is 0).
uint32_t TreeTop(uint32_t n);
// The links of the child at `position`, found by halving from the root, in
// a step per level: a storage of a million children needs no table of them.
TreeLinks LinksOf(uint32_t n, uint32_t position);

}  // namespace cfb
