// What the optimizer asks the operating system about a file around its
// rewrite. With file_size.cpp, the only place of the optimizer's core that
// calls the operating system directly.
#pragma once

#include <cstdint>
#include <string>

namespace ostrina {

enum class PathKind { kRegularFile, kMissing, kOther, kUnknown };

struct PathInfo {
  PathKind kind = PathKind::kUnknown;
  uint64_t links = 1;  // hard links of a regular file
  std::string error;   // the system's words, for kUnknown
};

// The file that path names, a symbolic link followed.
PathInfo InspectPath(const std::string& path);

enum class AccessDenial {
  kUnreadable,         // the user may not read the file
  kReadOnly,           // the file carries no write permission bit
  kFileNotWritable,    // write bits set, but not for this user
  kFolderNotWritable,  // the folder that holds the file (a link's target) is not writable
  kUnknown,            // none of these: the denial came from elsewhere
};

// Why an open of path for reading and writing was refused.
AccessDenial WhyAccessDenied(const std::string& path);

// Creates an empty file in the temporary folder, named as the compound-file
// library names its temporaries (so that no search takes it for a report);
// its path, or "" and *error.
std::string CreateScratchFile(std::string* error);

}  // namespace ostrina
