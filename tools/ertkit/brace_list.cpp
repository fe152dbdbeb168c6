/*
 * Walks the text once, character by character, with a stack of open lists in place of recursion. A
 * flag tells whether an item has just ended, and so whether a comma or closing brace may come or a
 * new value must. Lists are recorded as they open, and their ends are filled in when they close.
 * The first mistake ends the walk with its line number and no result; the lists are handed over
 * only once the outermost brace has closed.
 */
#include "tools/ertkit/brace_list.h"

#include <algorithm>

namespace ertkit {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Expects the inner part of a quoted value, where quotes come in pairs: a""b gives a"b.
std::string Unquoted(std::string_view quoted) {
  std::string value;
  for (size_t at = 0; at < quoted.size(); ++at) {
    value += quoted[at];
    if (quoted[at] == '"') ++at;  // "" stands for one quote
  }
  return value;
}

size_t LineOf(std::string_view text, size_t at) {
  return 1 + static_cast<size_t>(std::count(text.begin(), text.begin() + at, '\n'));
}

}  // namespace

BraceRead ReadBraceText(std::string_view text, char placeholder, int keep_depth) {
  BraceRead read;
  BraceText result;
  // read.text is still unset here, so a failure returns the error alone, whatever result has
  // gathered.
  auto fail = [&](size_t at, std::string why) {
    read.error = {LineOf(text, at), std::move(why)};
    return read;
  };
  // The open lists, innermost last: index in result.lists, or -1 when not
  // recorded; and for each whether it has had anything but values so far.
  struct Open {
    int index;
    bool values_only;
    bool empty;
  };
  std::vector<Open> open;
  bool closed_outer = false;
  bool after_item = false;  // a value or a list was just read: a comma or '}' must follow
  for (size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (IsSpace(c)) continue;
    if (closed_outer) return fail(at, "text after the end of the brace list");
    if (c == '{') {
      if (after_item) return fail(at, "a comma is missing before '{'");
      const int depth = static_cast<int>(open.size());
      int index = -1;
      // Depth starts at 0, so a keep_depth of 1 records the outermost list and its direct
      // children. The parent of a recorded list is recorded too, being one level less deep.
      if (depth <= keep_depth) {
        BraceList list;
        list.begin = at;
        list.depth = depth;
        list.parent = open.empty() ? -1 : open.back().index;
        index = static_cast<int>(result.lists.size());
        result.lists.push_back(std::move(list));
      }
      // Quoted values after a nested list no longer count: {"a",{"b"},"c"} keeps only "a" for the
      // outer list.
      if (!open.empty()) open.back().values_only = open.back().empty = false;
      open.push_back({index, true, true});
      continue;
    }
    if (open.empty()) return fail(at, "the text does not start with '{'");
    if (c == '}') {
      // "{}" is an empty list; "{"a",}" lacks a value after the comma.
      if (!after_item && !open.back().empty) return fail(at, "a value is missing before '}'");
      if (open.back().index >= 0) result.lists[static_cast<size_t>(open.back().index)].end = at + 1;
      open.pop_back();
      after_item = true;
      if (open.empty()) closed_outer = true;
      continue;
    }
    if (c == ',') {
      if (!after_item) return fail(at, "a value is missing before ','");
      after_item = false;
      continue;
    }
    if (after_item) return fail(at, "a comma is missing between two values");
    if (c == '"') {
      size_t end = at + 1;
      for (;; ++end) {
        end = text.find('"', end);
        if (end == std::string_view::npos) return fail(at, "a quoted value is not closed");
        // A doubled quote is part of the value: this ++end and the loop's own step move past both.
        if (end + 1 < text.size() && text[end + 1] == '"') {
          ++end;
          continue;
        }
        break;
      }
      Open& list = open.back();
      list.empty = false;
      if (list.index >= 0 && list.values_only) {
        std::vector<std::string>& values = result.lists[static_cast<size_t>(list.index)].values;
        if (values.size() < 2) values.push_back(Unquoted(text.substr(at + 1, end - at - 1)));
      }
      at = end;
      after_item = true;
      continue;
    }
    if (placeholder != 0 && c == placeholder) {
      while (at + 1 < text.size() && text[at + 1] != ',' && text[at + 1] != '{' &&
             text[at + 1] != '}' && text[at + 1] != '\n' && text[at + 1] != '\r') {
        ++at;
      }
      open.back().values_only = open.back().empty = false;
      after_item = true;
      continue;
    }
    // Such a byte may be only part of a letter, so it is not put into the message.
    if (static_cast<unsigned char>(c) >= 0x80) return fail(at, "a letter stands outside quotes");
    return fail(at, std::string("the character '") + c + "' stands outside quotes");
  }
  // With nothing open and nothing closed, the text was empty or only white space.
  if (!closed_outer) {
    return fail(text.size(), open.empty() ? "no brace list" : "the brace list is not closed");
  }
  read.text = std::move(result);
  return read;
}

}  // namespace ertkit
