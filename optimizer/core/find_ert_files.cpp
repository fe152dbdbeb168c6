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

// The system's folder separator: '\\' on Windows, where '/' is taken too.
constexpr fs::path::value_type kSeparator = fs::path::preferred_separator;

bool EndsWithSeparator(const fs::path& folder) {
  const fs::path::string_type& text = folder.native();
  return !text.empty() && (text.back() == '/' || text.back() == kSeparator);
}

struct Entry {
  std::string name;             // UTF-8, the order of the listing
  fs::path file_name;           // the same, as the system gives it
  bool is_folder = false;       // a real folder, searched
  bool is_folder_link = false;  // a link to a folder, passed over
  bool is_link = false;         // any symbolic link
};

// The entries of one folder, sorted by name; empty when it cannot be listed.
// The listing ends at the first entry that cannot be delivered.
std::vector<Entry> ListFolder(const fs::path& folder) {
  std::vector<Entry> entries;
  std::error_code error;
  fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, error);
  if (error) return entries;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    Entry entry;
    entry.file_name = it->path().filename();
    entry.name = container::PathToUtf8(entry.file_name);
    entry.is_folder_link = cfb::os::IsFolderLink(*it);
    std::error_code status_error;
    const fs::file_status status = it->symlink_status(status_error);
    entry.is_folder =
        !entry.is_folder_link && !status_error && status.type() == fs::file_type::directory;
    entry.is_link = !status_error && status.type() == fs::file_type::symlink;
    entries.push_back(std::move(entry));
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return entries;
}

// ".ert" is ASCII, so it is found alike in the system's narrow and wide text.
bool HoldsErt(const fs::path& path, bool any_case) {
  constexpr fs::path::value_type kErt[] = {'.', 'e', 'r', 't', 0};
  if (!any_case) return path.native().find(kErt) != fs::path::string_type::npos;
  fs::path::string_type lower = path.native();
  for (auto& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<fs::path::value_type>(c - 'A' + 'a');
  }
  return lower.find(kErt) != fs::path::string_type::npos;
}

}  // namespace

void FindErtFiles(const fs::path& folder, std::vector<fs::path>* list, bool any_case) {
  FindErtFiles(folder, list, any_case, nullptr);
}

void FindErtFiles(const fs::path& folder_in, std::vector<fs::path>* list, bool any_case,
                  FoundBeside* beside) {
  const fs::path folder = FolderPathWithSeparator(folder_in);
  // The listing is read whole and closed before descending, so one search
  // holds one open listing however deep the tree is.
  for (const Entry& entry : ListFolder(folder)) {
    if (entry.name == "." || entry.name == "..") continue;
    if (entry.is_folder_link) continue;
    // A rewrite's temporary file (of this run or another one running
    // meanwhile) is never a report, whatever folder it lies in.
    if (!entry.is_folder && cfb::IsTemporaryFileName(entry.name)) {
      if (beside && (beside->temporary_folders.empty() ||
                     beside->temporary_folders.back().native() != folder.native())) {
        beside->temporary_folders.push_back(folder);
      }
      continue;
    }
    // Joined as text: the folder keeps its separator as given.
    fs::path path = folder;
    path += entry.file_name.native();
    if (entry.is_folder) {
      FindErtFiles(path, list, any_case, beside);
    } else if (HoldsErt(path, any_case)) {
      list->push_back(std::move(path));
      if (beside) beside->links.push_back(entry.is_link);
    }
  }
}

fs::path FolderPathWithSeparator(const fs::path& folder) {
  if (folder.empty() || EndsWithSeparator(folder)) return folder;
  fs::path with = folder;
  with += kSeparator;
  return with;
}

}  // namespace ostrina
