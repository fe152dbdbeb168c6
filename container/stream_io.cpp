#include "container/stream_io.h"

#include <limits>

#include "container/error.h"

namespace container {

uint64_t StreamSize(cfb::IStream& stream) {
  uint64_t size = 0;
  Check(stream.Seek(0, cfb::STREAM_SEEK_END, &size), stream.FilePath(), stream.ElementPath(),
        "seek in stream");
  Check(stream.Seek(0, cfb::STREAM_SEEK_SET, nullptr), stream.FilePath(), stream.ElementPath(),
        "seek in stream");
  return size;
}

std::string ReadWholeStream(cfb::IStream& stream) {
  const uint64_t size = StreamSize(stream);
  if (size > std::numeric_limits<uint32_t>::max()) {
    throw MakeError(stream.FilePath(), stream.ElementPath(), "Stream read error");
  }
  std::string bytes(static_cast<size_t>(size), '\0');
  uint32_t read = 0;
  Check(stream.Read(bytes.data(), static_cast<uint32_t>(size), &read), stream.FilePath(),
        stream.ElementPath(), "read stream");
  if (read != size) throw MakeError(stream.FilePath(), stream.ElementPath(), "Stream read error");
  return bytes;
}

void WriteWholeStream(cfb::IStream& stream, std::string_view bytes) {
  if (bytes.size() > std::numeric_limits<uint32_t>::max()) {
    throw MakeError(stream.FilePath(), stream.ElementPath(), "Stream write error");
  }
  static const char kNothing = 0;  // a valid pointer even for zero bytes
  uint32_t written = 0;
  Check(stream.Write(bytes.empty() ? &kNothing : bytes.data(), static_cast<uint32_t>(bytes.size()),
                     &written),
        stream.FilePath(), stream.ElementPath(), "write stream");
  if (written != bytes.size()) {
    throw MakeError(stream.FilePath(), stream.ElementPath(), "Stream write error");
  }
}

}  // namespace container
