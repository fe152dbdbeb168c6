// The list of external report files below a folder.
#pragma once

#include <filesystem>
#include <vector>

#include "optimizer/core/skip_reason.h"

namespace ostrina {

// Appends to list the path of every file at or below folder whose whole path
// contains ".ert" (case-sensitive substring, not an extension test: X.ERT is
// not taken, x.ert.bak is, and so is every file inside a folder y.ert).
// Depth-first: what a subfolder holds stands at the subfolder's place. Every
// entry counts, hidden ones too; each folder's listing is taken in byte order
// of the names so that runs and logs are reproducible. A folder that cannot
// be listed adds nothing (FoundBeside says which and why). Symbolic links to
// folders are not followed (a link loop would never end) and are not taken;
// links to files are files. The compound-file library's temporary files
// (".cfb-*.tmp") are never taken.
// A folder without a trailing separator gets one ('/', on Windows '\\'); an
// empty folder lists the current directory with bare names.
// any_case: ".ert" in any letter case (".ERT", ".Ert"), for trees copied from
// systems that upper-case names; the window keeps the case-sensitive test.
void FindErtFiles(const std::filesystem::path& folder, std::vector<std::filesystem::path>* list,
                  bool any_case = false);
// A folder of the tree whose entries could not be listed (or not to the end).
struct UnlistedFolder {
  std::filesystem::path folder;  // with its trailing separator
  std::error_code error;         // the system's reason
  SkipReason reason;             // the same for the log
};
// What the search saw besides the reports.
struct FoundBeside {
  // For each path appended, whether it is a symbolic link (another path may
  // then name the same file).
  std::vector<bool> links;
  // The folders holding a temporary file of the library, each once.
  std::vector<std::filesystem::path> temporary_folders;
  // The folders that could not be listed, in the order of the search; the
  // search went on with the rest.
  std::vector<UnlistedFolder> unlisted;
  // Whether the folder searched could not be listed itself (then the first
  // of unlisted that this search added).
  bool top_unlisted = false;
};
// The same, also filling beside.
void FindErtFiles(const std::filesystem::path& folder, std::vector<std::filesystem::path>* list,
                  bool any_case, FoundBeside* beside);

// The folder with exactly one trailing separator, or "" for "" (a cancelled
// choice).
std::filesystem::path FolderPathWithSeparator(const std::filesystem::path& folder);

}  // namespace ostrina
