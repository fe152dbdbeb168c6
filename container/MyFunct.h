// Field access on brace-list lines: replace a separator by a line break with
// ReplaceAll, take the wanted line with NthLine, delete the quotes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace container {

// Every occurrence of pattern (case-sensitive, left to right, never
// overlapping, replaced text never scanned again) replaced by replacement.
std::string ReplaceAll(std::string_view text, std::string_view pattern,
                       std::string_view replacement);

// Line n (from 1, clamped to 1..count) of a UTF-16 text, split as
// container/text.h says. A text with no lines raises Error
// "List index out of bounds (-1)".
std::u16string NthLine(std::u16string_view text, int32_t n);

// Field n of a Windows-1251 line cut at every separator: the separator
// replaced by a line break, then line n as NthLine takes it (so clamped,
// and an empty line raises the same Error).
std::string Field(std::string_view line, std::string_view separator, int32_t n);

}  // namespace container
