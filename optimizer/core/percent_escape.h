// %XX escapes: a byte written as '%' and two upper-case hex digits.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace ostrina {

// The text with every byte for which escape(index, byte) holds as %XX.
std::string PercentEscape(std::string_view text,
                          const std::function<bool(size_t index, char byte)>& escape);
// Every %XX (hex digits in either case) back to its byte; a '%' not followed
// by two hex digits stays as it is.
std::string PercentUnescape(std::string_view text);

}  // namespace ostrina
