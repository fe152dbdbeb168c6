// Pieces of the 1C text streams: brace lists of quoted values, and the length
// prefix in front of the metadata and dialog texts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace gen {

inline constexpr std::string_view kCrLf = "\r\n";

// {"a","b","c"}: each value in double quotes, no escaping (callers pass
// values that hold no quote, or already doubled quotes).
std::string BraceList(const std::vector<std::string>& values);

// The text behind its length: 0xFF and a 16-bit little-endian length, or for
// 0xFFFF bytes and more 0xFF 0xFF 0xFF and a 32-bit length.
std::string LengthPrefixed(std::string_view text);

// The Container.Contents registry of a storage: {"Container.Contents",e1,e2}
// with a line break after it; each entry is {kind,name,title,""}.
struct ContentsEntry {
  std::string kind;
  std::string name;
  std::string title;
};
std::string ContainerContents(const std::vector<ContentsEntry>& entries);

}  // namespace gen
