#include "container/stream_io.h"

#include <algorithm>
#include <limits>

#include "container/error.h"

namespace container {

uint64_t StreamSize(cfb::IStream& stream) {
  uint64_t size = 0;
  Check(stream.Seek(0, cfb::STREAM_SEEK_END, &size), stream, "seek in stream");
  Check(stream.Seek(0, cfb::STREAM_SEEK_SET, nullptr), stream, "seek in stream");
  return size;
}

namespace {

// The first piece of a whole-stream read: nearly every stream fits in it.
constexpr uint64_t kFirstPiece = 1024 * 1024;

// Reads `declared` bytes from the start in pieces that grow with what has
// arrived, so that memory is at most twice the bytes the file delivered.
// The status of a failed read, S_FALSE when the size is 4 GiB or more or a
// read delivers fewer bytes, S_OK when all are there.
cfb::HRESULT ReadPieces(cfb::IStream& stream, uint64_t declared, const StreamRoom& room) {
  if (declared > std::numeric_limits<uint32_t>::max()) return cfb::S_FALSE;
  uint64_t done = 0;
  while (done < declared) {
    const uint64_t piece = std::min(declared - done, std::max(kFirstPiece, done));
    uint32_t read = 0;
    const cfb::HRESULT hr =
        stream.Read(room(static_cast<size_t>(piece)), static_cast<uint32_t>(piece), &read);
    if (cfb::Failed(hr)) return hr;
    if (read != piece) return cfb::S_FALSE;
    done += read;
  }
  return cfb::S_OK;
}

StreamRoom RoomAtEndOf(std::string& bytes) {
  return [&bytes](size_t count) {
    bytes.resize(bytes.size() + count);
    return bytes.data() + bytes.size() - count;
  };
}

}  // namespace

cfb::HRESULT TryReadWholeStream(cfb::IStream& stream, const StreamRoom& room, uint64_t* size) {
  *size = 0;
  uint64_t declared = 0;
  cfb::HRESULT hr = stream.Seek(0, cfb::STREAM_SEEK_END, &declared);
  if (cfb::Succeeded(hr)) hr = stream.Seek(0, cfb::STREAM_SEEK_SET, nullptr);
  if (cfb::Succeeded(hr)) hr = ReadPieces(stream, declared, room);
  if (hr == cfb::S_FALSE) return cfb::STG_E_READFAULT;
  if (cfb::Succeeded(hr)) *size = declared;
  return hr;
}

cfb::HRESULT TryReadWholeStream(cfb::IStream& stream, std::string* bytes) {
  bytes->clear();
  uint64_t size = 0;
  const cfb::HRESULT hr = TryReadWholeStream(stream, RoomAtEndOf(*bytes), &size);
  if (cfb::Failed(hr)) bytes->clear();
  return hr;
}

uint64_t ReadWholeStream(cfb::IStream& stream, const StreamRoom& room) {
  const uint64_t size = StreamSize(stream);
  const cfb::HRESULT hr = ReadPieces(stream, size, room);
  Check(hr, stream, "read stream");
  if (hr == cfb::S_FALSE) {
    throw MakeError(stream.FilePath(), stream.ElementPath(), "Stream read error");
  }
  return size;
}

std::string ReadWholeStream(cfb::IStream& stream) {
  std::string bytes;
  ReadWholeStream(stream, RoomAtEndOf(bytes));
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
        stream, "write stream");
  if (written != bytes.size()) {
    throw MakeError(stream.FilePath(), stream.ElementPath(), "Stream write error");
  }
}

}  // namespace container
