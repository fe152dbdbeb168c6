#include "optimizer/core/find_ert_files.h"

#include <algorithm>
#include <string>
#include <system_error>

#include "container/cfb/os.h"
#include "container/cfb/temporary_file.h"
#include "container/utf8_path.h"

namespace ostrina {
namespace {

namespace fs = std::filesystem;
// Paths in the system's own text (UTF-16 on Windows): joined as text, the
// folder keeps its separator as given.
using Text = fs::path::string_type;

// The system's folder separator: '\\' on Windows, where '/' is taken too.
constexpr fs::path::value_type kSeparator = fs::path::preferred_separator;

bool EndsWithSeparator(const Text& folder) {
  return !folder.empty() && (folder.back() == '/' || folder.back() == kSeparator);
}

struct Entry {
  std::string name;             // UTF-8, the order of the listing
  Text file_name;               // the same, as the system gives it
  bool is_folder = false;       // a real folder, searched
  bool is_folder_link = false;  // a link to a folder, passed over
  bool is_link = false;         // any symbolic link
};

// The entries of one folder, sorted by name; empty when it cannot be listed.
// The listing ends at the first entry that cannot be delivered; *error then
// says why (what was listed before stays).
std::vector<Entry> ListFolder(const Text& folder, std::error_code* error) {
  std::vector<Entry> entries;
  fs::directory_iterator it(folder.empty() ? fs::path(".") : fs::path(folder), *error);
  if (*error) return entries;
  for (; it != fs::directory_iterator(); it.increment(*error)) {
    if (*error) break;
    Entry entry;
    const fs::path file_name = it->path().filename();
    entry.name = container::PathToUtf8(file_name);
    entry.file_name = file_name.native();
    entry.is_folder_link = cfb::os::IsFolderLink(*it);
    // The kind as the listing gave it where it did: an entry whose path is
    // too long to be looked up is still known for a folder or a file.
    std::error_code link_error, folder_error;
    entry.is_link = it->is_symlink(link_error);
    entry.is_folder = !entry.is_folder_link && !entry.is_link && it->is_directory(folder_error);
    entries.push_back(std::move(entry));
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return entries;
}

// ".ert" is ASCII, so it is found alike in the system's narrow and wide text.
bool HoldsErt(const Text& path, bool any_case) {
  constexpr fs::path::value_type kErt[] = {'.', 'e', 'r', 't', 0};
  if (!any_case) return path.find(kErt) != Text::npos;
  Text lower = path;
  for (auto& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<fs::path::value_type>(c - 'A' + 'a');
  }
  return lower.find(kErt) != Text::npos;
}

// One folder of the walk: its listing and how far it has been handled.
struct Level {
  Text folder;  // with its trailing separator
  std::vector<Entry> entries;
  size_t next = 0;
};

Level OpenLevel(Text folder, FoundBeside* beside) {
  if (!folder.empty() && !EndsWithSeparator(folder)) folder += kSeparator;
  Level level;
  std::error_code error;
  level.entries = ListFolder(folder, &error);
  if (error && beside) beside->unlisted.push_back({folder, error, FolderUnlistedReason(error)});
  level.folder = std::move(folder);
  return level;
}

// Depth-first over an explicit stack of folders, so that a tree nested as
// deep as the system's paths allow takes no stack of the thread. A listing
// is read whole and closed before descending: one search holds one open
// listing however deep the tree is.
void Search(Text folder, std::vector<fs::path>* list, bool any_case, FoundBeside* beside) {
  std::vector<Level> levels;
  const size_t unlisted_before = beside ? beside->unlisted.size() : 0;
  levels.push_back(OpenLevel(std::move(folder), beside));
  if (beside && beside->unlisted.size() > unlisted_before) beside->top_unlisted = true;
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next == level.entries.size()) {
      levels.pop_back();
      continue;
    }
    const Entry& entry = level.entries[level.next++];
    if (entry.name == "." || entry.name == "..") continue;
    if (entry.is_folder_link) continue;
    // A rewrite's temporary file (of this run or another one running
    // meanwhile) is never a report, whatever folder it lies in.
    if (!entry.is_folder && cfb::IsTemporaryFileName(entry.name)) {
      if (beside && (beside->temporary_folders.empty() ||
                     beside->temporary_folders.back().native() != level.folder)) {
        beside->temporary_folders.emplace_back(level.folder);
      }
      continue;
    }
    Text path = level.folder + entry.file_name;
    if (entry.is_folder) {
      levels.push_back(OpenLevel(std::move(path), beside));  // level is not used after this
    } else if (HoldsErt(path, any_case)) {
      list->emplace_back(std::move(path));
      if (beside) beside->links.push_back(entry.is_link);
    }
  }
}

}  // namespace

void FindErtFiles(const fs::path& folder, std::vector<fs::path>* list, bool any_case) {
  Search(folder.native(), list, any_case, nullptr);
}

void FindErtFiles(const fs::path& folder, std::vector<fs::path>* list, bool any_case,
                  FoundBeside* beside) {
  Search(folder.native(), list, any_case, beside);
}

fs::path FolderPathWithSeparator(const fs::path& folder) {
  if (folder.empty() || EndsWithSeparator(folder.native())) return folder;
  return folder.native() + kSeparator;
}

}  // namespace ostrina
