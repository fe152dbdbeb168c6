// The pieces both of ertkit's records in a tree (.ertkit/manifest and
// .ertkit/source) are written in: lowercase hex for class ids and
// checksums, tab-separated fields, element paths joined by '/'.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/ertkit/file_layout.h"

namespace ertkit::record_text {

std::string Hex(const uint8_t* bytes, size_t count);
// False unless text is exactly 2 * count hex digits.
bool FromHex(std::string_view text, uint8_t* bytes, size_t count);

// A checksum as 8 hex digits, most significant first.
std::string Crc(uint32_t crc);
bool CrcFromHex(std::string_view text, uint32_t* crc);

// The tab-separated fields of a line.
std::vector<std::string> Fields(const std::string& line);

// The element a folder path (names as file names joined by '/') names.
ElementKey KeyOfFolderPath(const std::string& path);

}  // namespace ertkit::record_text
