/*
 * Sorts the arguments into help, wrong usage or one optional path, and leaves printing and exiting
 * to the caller.
 */
#include "ui_common/core/start_words.h"

namespace ui_common {

StartWords ReadStartWords(const std::vector<std::string>& arguments, const std::string& usage) {
  std::vector<std::string> rest = arguments;
  // After a leading "--" a dash loses its meaning: {"--", "--help"} gives the path "--help".
  const bool ended = !rest.empty() && rest.front() == "--";
  if (ended) rest.erase(rest.begin());
  StartWords start;
  start.usage_line = "usage: " + usage + "\n";
  if (!ended && rest.size() == 1 && rest.front() == "--help") {
    start.exit_status = 0;
    start.usage_to_stdout = true;
  } else if (rest.size() > 1 || (!ended && !rest.empty() && rest.front().starts_with('-'))) {
    start.exit_status = 2;
  } else if (!rest.empty()) {
    start.path = rest.front();
  }
  return start;
}

}  // namespace ui_common
