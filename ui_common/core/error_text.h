// The words of an error for an error box: the plain message first, its
// technical account (status, the library's detail) behind a button.
#pragma once

#include <exception>
#include <string>

namespace ui_common {

struct ErrorWords {
  std::string message;  // for the user, in Russian (UTF-8)
  std::string details;  // technical; may be empty
};

// A container::Error's message and details; any other exception's text.
ErrorWords ErrorWordsOf(const std::exception& error);

}  // namespace ui_common
