/*
 * Checks and splits the '/'-joined paths used inside a contained folder, and builds the form of
 * them that messages show.
 */
#include "tools/ertkit/contained_folder.h"

#include <algorithm>

#include "container/error.h"
#include "container/utf8_path.h"

namespace ertkit {

std::vector<std::string> SplitContainedPath(std::string_view path) {
  std::vector<std::string> names;
  size_t start = 0;
  while (true) {
    // For the last name find gives npos, which min turns into the path's size. In "a/" the second
    // name is empty, so a trailing slash is refused, as is an empty path.
    const size_t end = std::min(path.find('/', start), path.size());
    const std::string_view name = path.substr(start, end - start);
    if (name.empty() || name == "." || name == ".." || name.find('\0') != name.npos) {
      throw container::Error("\"" + std::string(path) + "\": not a path inside the folder");
    }
    names.emplace_back(name);
    if (end == path.size()) return names;
    start = end + 1;
  }
}

std::string ContainedFolder::Shown(std::string_view path) const {
  std::string shown = container::PathToUtf8(dir_);
  if (path.empty()) return shown;
  constexpr char kSeparator = std::filesystem::path::preferred_separator;
  // A folder such as "/" already ends in a separator and gets no second one.
  if (!shown.empty() && shown.back() != '/' && shown.back() != kSeparator) shown += kSeparator;
  for (const char c : path) shown += c == '/' ? kSeparator : c;  // in the system's form
  return shown;
}

}  // namespace ertkit
