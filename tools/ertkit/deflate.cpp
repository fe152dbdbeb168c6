/*
 * Packs, unpacks and checksums byte strings held whole in memory, using zlib. Inflate treats bad
 * input as an expected case and returns nothing, while Deflate throws, since a failure there is
 * not the input's fault. Each call sets up its own zlib state, so calls share nothing.
 */
#include "tools/ertkit/deflate.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace ertkit {

std::optional<std::string> Inflate(std::string_view bytes, size_t limit) {
  z_stream z{};
  // Negative window bits select raw deflate: zlib then expects no header and no trailing checksum.
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return std::nullopt;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  std::string out;
  char chunk[16384];
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(chunk);
    z.avail_out = sizeof chunk;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(chunk, sizeof chunk - z.avail_out);
    // Checked after each chunk, so the output passes the limit by at most one chunk of 16384
    // bytes. The error code only ends the loop and makes the result incomplete; output of exactly
    // the limit is accepted.
    if (out.size() > limit) rc = Z_MEM_ERROR;
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break;  // input ended before the stream did
  }
  // Bytes left over after the end of the stream make the input invalid too.
  const bool whole = rc == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  if (!whole) return std::nullopt;
  return out;
}

std::string Deflate(std::string_view bytes) { return Deflate(bytes, Z_DEFAULT_COMPRESSION, 8); }

std::string Deflate(std::string_view bytes, int level, int memory_level) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, memory_level, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("cannot start the deflate compression");
  }
  // deflateBound gives the largest size the result can have with these settings, so one Z_FINISH
  // call is enough; the unused tail is cut off below.
  std::string out(deflateBound(&z, bytes.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  // Thrown only after deflateEnd, so the zlib state is already freed.
  if (rc != Z_STREAM_END) throw std::runtime_error("the deflate compression failed");
  return out;
}

uint32_t Crc32(std::string_view bytes) {
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes at most 4 GB per call
  for (size_t at = 0; at < bytes.size(); at += 1u << 30) {
    // The running value is carried from piece to piece: 2.5 GiB is taken as 1, 1 and 0.5 GiB and
    // gives the same sum as one pass. Empty input skips the loop and gives 0.
    const size_t n = std::min<size_t>(bytes.size() - at, 1u << 30);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data() + at), static_cast<uInt>(n));
  }
  return static_cast<uint32_t>(crc);
}

}  // namespace ertkit
