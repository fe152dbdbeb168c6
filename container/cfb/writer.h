// Writes a whole element tree as a compact compound file: stream data, the
// mini stream, the directory, the mini FAT, the FAT and the DIFAT, in that
// order, each contiguous. Nothing of the old file is kept. Storages not yet
// listed from their source file are listed on the way.
#pragma once

#include <cstdint>

#include "container/cfb/node.h"
#include "container/cfb/os.h"

namespace cfb {

// major_version 3 (512-byte sectors) or 4 (4096-byte sectors).
HRESULT WriteCompoundFile(Node& root, uint16_t major_version, os::File& out);

}  // namespace cfb
