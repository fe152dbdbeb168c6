// Field access on brace-list lines.
#include "container/MyFunct.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "container/text.h"

namespace container {

std::string ReplaceAll(std::string_view text, std::string_view pattern,
                       std::string_view replacement) {
  // An empty pattern occurs nowhere; it would otherwise match at every place.
  if (pattern.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t start = 0;
  for (size_t found = text.find(pattern); found != std::string_view::npos;
       found = text.find(pattern, start)) {
    out.append(text, start, found - start);
    out.append(replacement);
    start = found + pattern.size();  // go on behind the occurrence
  }
  out.append(text, start);
  return out;
}

namespace {

// The index in a list of `count` lines of line n (from 1, clamped to
// 1..count); -1 when there are no lines, which the list refuses.
int ClampedIndex(size_t count, int32_t n) {
  const int lines = static_cast<int>(std::min<size_t>(count, size_t{INT32_MAX}));
  int index = n < 1 ? 1 : n;
  if (index > lines) index = lines;
  return index - 1;
}

}  // namespace

std::u16string NthLine(std::u16string_view text, int32_t n) {
  const std::vector<std::string> lines = SplitLines(Utf16ToCp1251(text));
  return Cp1251ToUtf16(LineAt(lines, ClampedIndex(lines.size(), n)));
}

std::string Field(std::string_view line, std::string_view separator, int32_t n) {
  // NthLine's way through UTF-16 and back changes no byte (each Windows-1251
  // byte has a UTF-16 form of its own), so the lines are cut from the bytes.
  const std::string text = ReplaceAll(line, separator, "\r\n");
  const std::vector<std::string_view> lines = SplitLineViews(text);
  return std::string(LineViewAt(lines, ClampedIndex(lines.size(), n)));
}

}  // namespace container
