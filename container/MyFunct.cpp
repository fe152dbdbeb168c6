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

std::u16string NthLine(std::u16string_view text, int32_t n) {
  const std::vector<std::string> lines = SplitLines(Utf16ToCp1251(text));
  const int count = static_cast<int>(std::min<size_t>(lines.size(), size_t{INT32_MAX}));
  int index = n < 1 ? 1 : n;
  if (index > count) index = count;
  // With no lines index is 0 here, so the list refuses index -1.
  return Cp1251ToUtf16(LineAt(lines, index - 1));
}

std::string Field(std::string_view line, std::string_view separator, int32_t n) {
  return Utf16ToCp1251(NthLine(Cp1251ToUtf16(ReplaceAll(line, separator, "\r\n")), n));
}

}  // namespace container
