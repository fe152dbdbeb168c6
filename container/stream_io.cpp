#include "container/stream_io.h"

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

// Reads the stream's last byte and seeks back to the start; S_FALSE when the
// read delivered nothing.
cfb::HRESULT ProbeLastByte(cfb::IStream& stream, uint64_t size) {
  if (size == 0) return cfb::S_OK;
  cfb::HRESULT hr = stream.Seek(static_cast<int64_t>(size - 1), cfb::STREAM_SEEK_SET, nullptr);
  char last = 0;
  uint32_t read = 0;
  if (cfb::Succeeded(hr)) hr = stream.Read(&last, 1, &read);
  if (cfb::Succeeded(hr)) hr = stream.Seek(0, cfb::STREAM_SEEK_SET, nullptr);
  return cfb::Succeeded(hr) && read != 1 ? cfb::S_FALSE : hr;
}

}  // namespace

cfb::HRESULT TryReadWholeStream(cfb::IStream& stream, std::string* bytes) {
  uint64_t size = 0;
  cfb::HRESULT hr = stream.Seek(0, cfb::STREAM_SEEK_END, &size);
  if (cfb::Succeeded(hr) && size > std::numeric_limits<uint32_t>::max()) hr = cfb::STG_E_READFAULT;
  if (cfb::Succeeded(hr)) hr = ProbeLastByte(stream, size);
  if (hr == cfb::S_FALSE) hr = cfb::STG_E_READFAULT;
  if (cfb::Failed(hr)) return hr;
  bytes->assign(static_cast<size_t>(size), '\0');
  uint32_t read = 0;
  hr = stream.Read(bytes->data(), static_cast<uint32_t>(size), &read);
  if (cfb::Succeeded(hr) && read != size) hr = cfb::STG_E_READFAULT;
  if (cfb::Failed(hr)) bytes->clear();
  return hr;
}

std::string ReadWholeStream(cfb::IStream& stream) {
  const uint64_t size = StreamSize(stream);
  if (size > std::numeric_limits<uint32_t>::max()) {
    throw MakeError(stream.FilePath(), stream.ElementPath(), "Stream read error");
  }
  const cfb::HRESULT probe = ProbeLastByte(stream, size);
  Check(probe, stream, "read stream");
  if (probe == cfb::S_FALSE) {
    throw MakeError(stream.FilePath(), stream.ElementPath(), "Stream read error");
  }
  std::string bytes(static_cast<size_t>(size), '\0');
  uint32_t read = 0;
  Check(stream.Read(bytes.data(), static_cast<uint32_t>(size), &read), stream, "read stream");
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
        stream, "write stream");
  if (written != bytes.size()) {
    throw MakeError(stream.FilePath(), stream.ElementPath(), "Stream write error");
  }
}

}  // namespace container
