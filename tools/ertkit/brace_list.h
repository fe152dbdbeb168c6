// The brace lists of 1C texts (the metadata stream, dialogs): lists in
// braces of comma-separated values in double quotes ("" inside a value is
// one quote). The reader walks the text once, with no recursion, and gives
// every list's place in the text, its depth and its first two values, which
// is all that naming the configuration's objects needs.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ertkit {

struct BraceList {
  size_t begin = 0;                 // the opening brace
  size_t end = 0;                   // one past the closing brace
  int depth = 0;                    // 0 for the outermost list
  int parent = -1;                  // index of the enclosing list, or -1
  std::vector<std::string> values;  // its first two quoted values, when they come first
};

struct BraceText {
  std::vector<BraceList> lists;  // in the order they open
};

// What is wrong with a text that is no brace list: the line (from 1) and why.
struct BraceError {
  size_t line = 0;
  std::string why;
};

// Reads text, which must hold exactly one list, with white space around it
// allowed. `placeholder` is a character that, outside quotes, starts a word
// standing for a whole value (up to the next comma, brace or line end); 0
// for none. Lists deeper than `keep_depth` are checked but not recorded.
struct BraceRead {
  std::optional<BraceText> text;
  BraceError error;
};
BraceRead ReadBraceText(std::string_view text, char placeholder, int keep_depth);

}  // namespace ertkit
