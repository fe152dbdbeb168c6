#include "container/minimal_metadata.h"

#include <cstddef>

#include "container/stream_io.h"

namespace container {

// Generated at build time from resources/minimal_metadata.bin (see
// resources/embed_bytes.cmake): both programs link this one array.
extern const unsigned char kMinimalMetaDataBytes[];
extern const std::size_t kMinimalMetaDataSize;

std::string_view MinimalMetaData() {
  return std::string_view(reinterpret_cast<const char*>(kMinimalMetaDataBytes),
                          kMinimalMetaDataSize);
}

void WriteMinimalMetaData(cfb::IStream& stream) { WriteWholeStream(stream, MinimalMetaData()); }

}  // namespace container
