// A configuration's Picture storage: its registry, the Gallery (an image
// list, the largest element) and the __Picture.<n> streams (compressed
// images of a hundred bytes to some tens of kilobytes).
#pragma once

#include <cstdint>
#include <vector>

#include "bench/gen/node.h"
#include "bench/gen/random.h"

namespace gen {

struct PictureSet {
  Node storage;                   // "Picture"
  std::vector<uint32_t> numbers;  // picture numbers, in creation order
  uint64_t picture_bytes = 0;     // all elements of the storage
};

PictureSet MakePictures(int count, Random& random);

}  // namespace gen
