// Writes a whole element tree as a compact compound file: stream data, the
// mini stream, the directory, the mini FAT, the FAT and the DIFAT, in that
// order, each contiguous. Nothing of the old file is kept. Storages not yet
// listed from their source file are listed on the way.
#pragma once

#include <cstdint>
#include <functional>

#include "container/cfb/node.h"
#include "container/cfb/os.h"

namespace cfb {

// major_version 3 (512-byte sectors) or 4 (4096-byte sectors).
HRESULT WriteCompoundFile(Node& root, uint16_t major_version, os::File& out);
// The same into any sink of the file's bytes, handed over in file order, a
// megabyte or so at a time.
using ByteSink = std::function<HRESULT(uint64_t offset, const uint8_t* bytes, size_t count)>;
HRESULT WriteCompoundFile(Node& root, uint16_t major_version, const ByteSink& out);

}  // namespace cfb
