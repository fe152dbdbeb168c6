// The one UTF-8 codec of the project: strict decoding, every code point encoded.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cfb::utf8 {

// Appends the UTF-8 form of code (at most U+10FFFF, not a surrogate).
void Append(char32_t code, std::string& out);

// The next code point of UTF-8 text at pos, advancing pos. A malformed
// sequence (bad lead, missing or bad continuation, overlong form, surrogate,
// beyond U+10FFFF) yields U+FFFD and consumes one byte.
char32_t Next(std::string_view text, size_t& pos);

}  // namespace cfb::utf8
