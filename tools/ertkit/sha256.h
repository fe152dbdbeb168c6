// SHA-256 (FIPS 180-4): the checksum ertkit show prints for a binary stream,
// the same on every system.
#pragma once

#include <string>
#include <string_view>

namespace ertkit {

// The digest of bytes as 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::string_view bytes);

}  // namespace ertkit
