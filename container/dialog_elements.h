// The elements of a dialog text. A "Dialog Stream" holds a length prefix and
// then one brace list over many lines: every control of the dialog (and
// every column of a table) is one brace list of quoted values on a line of
// its own, while the sections and lists that hold them ({"Controls",
// {"Browser", the frame) open on lines of their own. A quoted value may
// hold line breaks (a tooltip, a formula), and then one control spans
// several physical lines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace container {

// The brace-list text of a dialog stream's content (or of its text up to the
// first zero byte): without the length prefix, up to the first zero byte
// behind it. The prefix is the serialized string length: 0xFF and a 16-bit
// little-endian length, 0xFF FF FF and a 32-bit one, or a single byte below
// 0xFF that equals the length of the rest. A text with no such prefix is
// taken whole.
std::string_view DialogBody(std::string_view content);

// Yields the elements of a dialog body in text order, in one scan, as views
// into the body: each element is a line, continued over every line break
// that lies inside a quoted value (doubled quotes stand for one). Empty lines
// yield nothing. No recursion and no allocation: an unclosed quote only makes
// the last element long.
class DialogElements {
 public:
  explicit DialogElements(std::string_view body) : text_(body) {}

  // The next element; false when the text is used up.
  bool Next(std::string_view* element);

 private:
  // Scans one element from pos_; returns its end and moves pos_ behind it
  // and its line break.
  size_t ScanElement();

  std::string_view text_;
  size_t pos_ = 0;
};

// Value `index` (from 1) of an element's outer brace list: the text between
// its commas outside quotes and nested lists, with the quotes of a quoted
// value removed and its doubled quotes made single. Empty when the list has
// fewer values.
std::string ElementValue(std::string_view element, int index);

}  // namespace container
