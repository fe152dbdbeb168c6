/*
 * Converts between code points and UTF-8 bytes. Append encodes without checking its input, while
 * SequenceAt validates fully and Next builds on it to walk a text, turning malformed bytes into
 * U+FFFD.
 */
#include "container/cfb/utf8.h"

namespace cfb::utf8 {

void Append(char32_t code, std::string& out) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

Sequence SequenceAt(std::string_view text, size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  size_t length = 0;
  char32_t code = 0;
  char32_t minimum = 0;
  if (lead < 0x80) {
    return {lead, 1};
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, code = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code = lead & 0x07, minimum = 0x10000;
  } else {
    return {};
  }
  // With pos below text.size() the subtraction cannot wrap; a sequence cut off by the end is
  // rejected before its missing bytes are read.
  if (text.size() - pos < length) return {};
  for (size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[pos + i]);
    if ((next & 0xC0) != 0x80) return {};
    code = (code << 6) | (next & 0x3F);
  }
  // Overlong forms fail the minimum: C0 80 decodes to 0, below 0x80.
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
  return {code, length};
}

char32_t Next(std::string_view text, size_t& pos) {
  const Sequence sequence = SequenceAt(text, pos);
  if (sequence.length == 0) {
    // Skipping just one byte keeps a loop moving and loses no valid text after it: E2 41 gives
    // U+FFFD, then 'A'.
    ++pos;
    return 0xFFFD;
  }
  pos += sequence.length;
  return sequence.code;
}

}  // namespace cfb::utf8
