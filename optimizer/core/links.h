// Links to folders in the file system, which the optimizer does not follow.
#pragma once

#include <filesystem>

namespace ostrina {

// Whether an entry of a folder is a link to a folder elsewhere, which the
// search does not follow (a link loop would never end): a symbolic link to a
// folder; on Windows also a junction or any other reparse point on a folder,
// which the standard library takes for a plain folder.
bool IsFolderLink(const std::filesystem::directory_entry& entry);

}  // namespace ostrina
