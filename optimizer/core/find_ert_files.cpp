#include "optimizer/core/find_ert_files.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "container/cfb/temporary_file.h"

namespace ostrina {
namespace {

namespace fs = std::filesystem;

struct Entry {
  std::string name;
  bool is_folder = false;       // a real folder, searched
  bool is_folder_link = false;  // a link to a folder, passed over
  bool is_link = false;         // any symbolic link
};

// The entries of one folder, sorted by name; empty when it cannot be listed.
// The listing ends at the first entry that cannot be delivered.
std::vector<Entry> ListFolder(const std::string& folder) {
  std::vector<Entry> entries;
  std::error_code error;
  fs::directory_iterator it(folder.empty() ? fs::path(".") : fs::path(folder), error);
  if (error) return entries;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    Entry entry;
    entry.name = it->path().filename().string();
    std::error_code status_error;
    const fs::file_status status = it->symlink_status(status_error);
    if (!status_error) {
      if (status.type() == fs::file_type::directory) {
        entry.is_folder = true;
      } else if (status.type() == fs::file_type::symlink) {
        entry.is_link = true;
        entry.is_folder_link = fs::is_directory(it->path(), status_error);
      }
    }
    entries.push_back(std::move(entry));
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return entries;
}

bool HoldsErt(const std::string& path, bool any_case) {
  if (!any_case) return path.find(".ert") != std::string::npos;
  std::string lower = path;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower.find(".ert") != std::string::npos;
}

}  // namespace

void FindErtFiles(const std::string& folder, std::vector<std::string>* list, bool any_case) {
  FindErtFiles(folder, list, any_case, nullptr);
}

void FindErtFiles(const std::string& folder_in, std::vector<std::string>* list, bool any_case,
                  FoundBeside* beside) {
  std::string folder = folder_in;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  // The listing is read whole and closed before descending, so one search
  // holds one open listing however deep the tree is.
  for (const Entry& entry : ListFolder(folder)) {
    if (entry.name == "." || entry.name == "..") continue;
    if (entry.is_folder_link) continue;
    // A rewrite's temporary file (of this run or another one running
    // meanwhile) is never a report, whatever folder it lies in.
    if (!entry.is_folder && cfb::IsTemporaryFileName(entry.name)) {
      if (beside &&
          (beside->temporary_folders.empty() || beside->temporary_folders.back() != folder)) {
        beside->temporary_folders.push_back(folder);
      }
      continue;
    }
    const std::string path = folder + entry.name;
    if (entry.is_folder) {
      FindErtFiles(path, list, any_case, beside);
    } else if (HoldsErt(path, any_case)) {
      list->push_back(path);
      if (beside) beside->links.push_back(entry.is_link);
    }
  }
}

std::string FolderPathWithSeparator(const std::string& folder) {
  if (folder.empty() || folder.back() == '/') return folder;
  return folder + '/';
}

}  // namespace ostrina
