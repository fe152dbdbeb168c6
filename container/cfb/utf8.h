// The one UTF-8 codec of the project: strict decoding, every code point encoded.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cfb::utf8 {

// Appends the UTF-8 form of code (at most U+10FFFF, not a surrogate).
void Append(char32_t code, std::string& out);

// A well-formed UTF-8 sequence: its code point and its length in bytes.
struct Sequence {
  char32_t code = 0;
  size_t length = 0;  // 0: the bytes are no well-formed sequence
};

// The sequence that starts at text[pos] (pos < text.size()), or length 0
// for a bad lead, a missing or bad continuation, an overlong form, a
// surrogate or a code point beyond U+10FFFF.
Sequence SequenceAt(std::string_view text, size_t pos);

// The next code point of UTF-8 text at pos, advancing pos. A malformed
// sequence (as SequenceAt tells) yields U+FFFD and consumes one byte.
char32_t Next(std::string_view text, size_t& pos);

}  // namespace cfb::utf8
