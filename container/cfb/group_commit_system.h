// The system calls of the group commits' shared steps (group_commit.cpp),
// in group_commit_posix.cpp and group_commit_win.cpp.
#pragma once

#include <filesystem>

#include "container/cfb/os.h"

namespace cfb::os::group_commit {

// Whether path names a file (not a folder) now: one that may be refused.
bool HoldsFile(const std::filesystem::path& path);
bool IsFolder(const std::filesystem::path& folder);
// Starts the disk writing what was written to file, where the system can,
// so that the group's flush mostly waits for what is already under way.
void StartWriteBack(File& file);

}  // namespace cfb::os::group_commit
