#include "container/reuse_memory.h"

#include <cstdlib>  // defines __GLIBC__ where it is the C library

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace container {

void KeepFreedMemoryForReuse() {
#if defined(__GLIBC__)
  static const bool done = [] {
    // Buffers up to 32 MB (the most the library allows) come from the
    // heap, which grows in steps of 16 MB and keeps up to 256 MB free: a
    // run's peak is its largest file or two, far below.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TOP_PAD, 16 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    return true;
  }();
  (void)done;
#endif
}

}  // namespace container
