/*
 * Turns a path below the tree into the text of a backup log record and back, and tests where a
 * path leads. RecordPath escapes each component before joining them; ParseRecordPath splits first
 * and decodes each piece afterwards, so that an escaped separator never makes a new component. The
 * path functions work on text alone, while LinkOnTheWay looks at the disk.
 */
#include "optimizer/core/backup_path.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "container/utf8_path.h"
#include "optimizer/core/durable_copy.h"
#include "optimizer/core/percent_escape.h"

namespace ostrina {
namespace {

namespace fs = std::filesystem;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// "C:" and the like: a drive on Windows, which would make the path absolute.
bool IsDrive(std::string_view name) {
  return name.size() == 2 && name[1] == ':' &&
         ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

// Why a decoded component cannot stand for one file name here.
std::string ComponentRefusal(const std::string& name) {
  if (name == "..") return "its path in the backup log climbs out with '..'";
  if (name == ".") return "its path in the backup log has a '.' component";
  if (IsDrive(name)) return "its path in the backup log names a drive";
  if (name.find('\0') != std::string::npos || name.find('/') != std::string::npos) {
    return "its path in the backup log has a NUL byte or a '/' inside a name";
  }
#ifdef _WIN32
  // A '\' is a separator here, and a ':' names a drive or a stream of a file.
  if (name.find('\\') != std::string::npos || name.find(':') != std::string::npos) {
    return "its path in the backup log has a '\\' or ':' inside a name, which no file name here "
           "holds";
  }
  // The system drops them, so that ".. " would read as "..".
  if (name.back() == '.' || name.back() == ' ') {
    return "its path in the backup log has a name ending in a dot or a space, which no file name "
           "here holds";
  }
#endif
  return "";
}

}  // namespace

std::string RecordPath(const fs::path& relative) {
  std::string record;
  for (const fs::path& component : relative) {
    if (!record.empty()) record += '/';
    record += PercentEscape(container::PathToUtf8(component), [](size_t, char c) {
      // '%' is escaped too, so that decoding is unambiguous: "50%.ert" is recorded as "50%25.ert".
      // Without the cast, UTF-8 bytes above 0x7F would be negative where char is signed, and be
      // escaped as control bytes.
      return static_cast<unsigned char>(c) < 0x20 || c == '%' || c == '\\';
    });
  }
  return record;
}

RecordedPath ParseRecordPath(std::string_view record) {
  if (record.empty()) return {{}, "the backup log records an empty path"};
  if (IsSeparator(record.front())) return {{}, "its path in the backup log is absolute"};
  fs::path relative;
  // The bound is <= so that a trailing separator is seen: for "a/" begin reaches 2, the record's
  // size, and the empty component is refused. For "a/b" begin ends at 4 and the loop stops.
  for (size_t begin = 0; begin <= record.size();) {
    size_t end = begin;
    while (end < record.size() && !IsSeparator(record[end])) ++end;
    if (end == begin) return {{}, "its path in the backup log has an empty component"};
    const std::string name = PercentUnescape(record.substr(begin, end - begin));
    // Checked after decoding, so that dots written as %2E%2E are refused like a plain "..".
    if (std::string refusal = ComponentRefusal(name); !refusal.empty()) return {{}, refusal};
    try {
      const fs::path component = container::PathFromUtf8(name);
      // The path library has the last word: appending a component with a root could replace what
      // relative holds so far.
      if (component.has_root_name() || component.has_root_directory() ||
          std::distance(component.begin(), component.end()) != 1) {
        return {{}, "its path in the backup log has a component that is no plain name here"};
      }
      relative /= component;
    } catch (const std::exception&) {
      return {{}, "its path in the backup log is no name this system can hold"};
    }
    begin = end + 1;
  }
  return {relative, ""};
}

std::string LinkOnTheWay(const fs::path& folder, const fs::path& relative) {
  fs::path at = folder;
  // For a/b/c.ert this tests folder/a, then folder/a/b; folder itself is not tested.
  const fs::path parent = relative.parent_path();
  for (const fs::path& component : parent) {
    at /= component;
    if (IsLink(at)) {
      return container::PathToUtf8(at) + " is a link, which restore does not follow";
    }
  }
  return "";
}

bool LiesWithin(const fs::path& path, const fs::path& folder) {
  if (path.empty() || folder.empty()) return false;
  // Compared by component, not by character: /data/tree2 does not lie within /data/tree.
  std::vector<fs::path> inner(path.begin(), path.end()), outer(folder.begin(), folder.end());
  // A trailing separator gives an empty last element.
  while (!outer.empty() && outer.back().empty()) outer.pop_back();
  // The size test comes first, since std::equal would otherwise read past the end of a shorter
  // inner.
  return inner.size() >= outer.size() && std::equal(outer.begin(), outer.end(), inner.begin());
}

}  // namespace ostrina
