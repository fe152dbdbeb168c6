/*
 * Fills a Picture storage in memory, with all content drawn from the given random source, and sums
 * its size once every element is in.
 */
#include "bench/gen/pictures.h"

#include <algorithm>

#include "bench/gen/brace.h"
#include "bench/gen/dialog_text.h"

namespace gen {

PictureSet MakePictures(int count, Random& random) {
  PictureSet set;
  set.storage = Node::Storage("Picture");
  set.storage.Add(Node::Stream("Container.Contents", ContainerContents({{"PictureGalleryContainer",
                                                                         "Gallery", "Gallery"}})));
  // 150 KiB plus 2 KiB a picture, at most 4 MiB: 100 pictures give 358400 bytes, and the cap is
  // reached at 1973. A negative count is taken as 0.
  const size_t gallery_size =
      std::min<size_t>(150 * 1024 + 2048 * static_cast<size_t>(std::max(count, 0)), 4u << 20);
  set.storage.Add(Node::Stream("Gallery", "IL\x01\x01" + random.Bytes(gallery_size - 4)));
  for (int i = 0; i < count; ++i) {
    const uint32_t number = kFirstPictureNumber + static_cast<uint32_t>(i);
    set.numbers.push_back(number);
    set.storage.Add(
        Node::Stream(PictureElementName(number), random.Bytes(random.LogUniform(80, 30000))));
  }
  set.picture_bytes = set.storage.TotalBytes();
  return set;
}

}  // namespace gen
