// Whole-stream reading and writing. A stream's declared size is never
// trusted before its bytes are there: the one whole-stream read takes memory
// only as the data arrives, so a damaged size costs no more than what the
// file really holds, and fails at the first read that reaches past its chain.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "container/cfb/cfb.h"

namespace container {

// The stream's size in bytes (seek to the end, then back to the start).
// Raises Error when a seek fails.
uint64_t StreamSize(cfb::IStream& stream);

// Where the next `count` bytes of a stream go: a place that stays valid
// until the next call.
using StreamRoom = std::function<char*(size_t count)>;

// The one guarded whole-stream read: reads from the start in pieces, the
// first small and each next one as large as all the bytes before it, each
// into room(count). S_OK with *size the bytes read, or the failing status:
// STG_E_READFAULT when a read delivers fewer bytes than the declared size,
// or the size is 4 GiB or more. After a failure room may have been asked for
// more than *size bytes.
cfb::HRESULT TryReadWholeStream(cfb::IStream& stream, const StreamRoom& room, uint64_t* size);
// The same into a string (cleared on failure).
cfb::HRESULT TryReadWholeStream(cfb::IStream& stream, std::string* bytes);
// The whole content. Raises Error "Stream read error" when the read delivers
// fewer bytes than the size, and Error when a seek or the read fails.
std::string ReadWholeStream(cfb::IStream& stream);
// The same into room; gives the size read.
uint64_t ReadWholeStream(cfb::IStream& stream, const StreamRoom& room);

// Writes all of bytes in one write; raises Error when it fails or writes less.
void WriteWholeStream(cfb::IStream& stream, std::string_view bytes);

}  // namespace container
