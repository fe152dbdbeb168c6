#include "optimizer/core/find_ert_files.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "container/cfb/os.h"
#include "container/cfb/temporary_file.h"
#include "container/utf8_path.h"

namespace ostrina {
namespace {

namespace fs = std::filesystem;

// The system's folder separator: '\\' on Windows, where '/' is taken too.
constexpr char kSeparator = static_cast<char>(fs::path::preferred_separator);

bool EndsWithSeparator(const std::string& folder) {
  return !folder.empty() && (folder.back() == '/' || folder.back() == kSeparator);
}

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
  fs::directory_iterator it(folder.empty() ? fs::path(".") : container::PathFromUtf8(folder),
                            error);
  if (error) return entries;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    Entry entry;
    entry.name = container::PathToUtf8(it->path().filename());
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
  if (!folder.empty() && !EndsWithSeparator(folder)) folder += kSeparator;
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
  if (folder.empty() || EndsWithSeparator(folder)) return folder;
  return folder + kSeparator;
}

}  // namespace ostrina
