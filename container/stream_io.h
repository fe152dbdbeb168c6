// Whole-stream reading and writing: the size is taken by seeking to the end
// and back, the content is read in one read of exactly that size.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "container/cfb/cfb.h"

namespace container {

// The stream's size in bytes (seek to the end, then back to the start).
// Raises Error when a seek fails.
uint64_t StreamSize(cfb::IStream& stream);

// The whole content. Raises Error "Stream read error" when the read delivers
// fewer bytes than the size, and Error when a seek or the read fails.
std::string ReadWholeStream(cfb::IStream& stream);

// Writes all of bytes in one write; raises Error when it fails or writes less.
void WriteWholeStream(cfb::IStream& stream, std::string_view bytes);

}  // namespace container
