/*
 * Builds the text streams by appending to a std::string: ContainerContents wraps lines made by
 * BraceList, and LengthPrefixed puts a binary length in front of finished text.
 */
#include "bench/gen/brace.h"

#include <cstdint>

namespace gen {

std::string BraceList(const std::vector<std::string>& values) {
  std::string line = "{";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) line += ',';
    line += '"';
    line += values[i];
    line += '"';
  }
  line += '}';
  return line;
}

std::string LengthPrefixed(std::string_view text) {
  std::string bytes;
  // Seven bytes are the longest prefix: three of 0xFF and four of length.
  bytes.reserve(text.size() + 7);
  bytes += '\xFF';
  // 300 bytes give FF 2C 01; exactly 0xFFFF takes the long form, because FF FF in this field is
  // its marker.
  if (text.size() < 0xFFFF) {
    bytes += static_cast<char>(text.size() & 0xFF);
    bytes += static_cast<char>((text.size() >> 8) & 0xFF);
  } else {
    bytes += "\xFF\xFF";
    const uint32_t size = static_cast<uint32_t>(text.size());
    for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>((size >> shift) & 0xFF);
  }
  bytes += text;
  return bytes;
}

std::string ContainerContents(const std::vector<ContentsEntry>& entries) {
  std::string text = "{\"Container.Contents\"";
  for (const ContentsEntry& entry : entries) {
    text += ',';
    text += BraceList({entry.kind, entry.name, entry.title, ""});
  }
  text += "}\n";
  return text;
}

}  // namespace gen
