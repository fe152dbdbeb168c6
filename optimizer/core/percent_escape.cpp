/*
 * Turns bytes picked by the caller's predicate into %XX and back; the round trip is only sure to
 * restore the text if the predicate also picks '%'.
 */
#include "optimizer/core/percent_escape.h"

#include "container/cfb/format.h"

namespace ostrina {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string PercentEscape(std::string_view text,
                          const std::function<bool(size_t index, char byte)>& escape) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (escape(i, text[i])) {
      // Where char is signed, the cast keeps a byte such as 0xE9 from turning negative.
      out += '%' + cfb::format::HexDigits(static_cast<unsigned char>(text[i]), 2);
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string PercentUnescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text, so a final "%4" stays literal.
    if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
        HexDigit(text[i + 2]) >= 0) {
      out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      // Decoded bytes are not scanned again: %2541 becomes %41, not A.
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace ostrina
