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
// fewer bytes than the size, and Error when a seek or the read fails. The
// last byte is read first, so that a damaged stream whose size the file
// cannot hold fails before memory for that size is taken.
std::string ReadWholeStream(cfb::IStream& stream);
// The same without raising: S_OK and the content, or the failing status
// (STG_E_READFAULT for a read that delivered fewer bytes).
cfb::HRESULT TryReadWholeStream(cfb::IStream& stream, std::string* bytes);

// Writes all of bytes in one write; raises Error when it fails or writes less.
void WriteWholeStream(cfb::IStream& stream, std::string_view bytes);

}  // namespace container
