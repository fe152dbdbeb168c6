// Raw deflate (no zlib header), as 1C stores module texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ertkit {

// The inflated bytes, or nothing when the input is not one complete raw
// deflate stream or inflates to more than `limit` bytes.
std::optional<std::string> Inflate(std::string_view bytes, size_t limit);
std::string Deflate(std::string_view bytes);
// With the compression level and memory level given (1C writes level 4,
// memory level 9).
std::string Deflate(std::string_view bytes, int level, int memory_level);

// CRC-32 of bytes (the zip polynomial), for change checks.
uint32_t Crc32(std::string_view bytes);

}  // namespace ertkit
