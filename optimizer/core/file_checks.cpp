/*
 * Asks POSIX what a path is and why access to it was refused, and makes empty scratch files. The
 * two queries only look and change nothing; their answers hold for the moment of the call. The
 * scratch file is created on the disk and left for the caller to use and remove.
 */
#include "optimizer/core/file_checks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "container/cfb/temporary_file.h"

namespace ostrina {

namespace fs = std::filesystem;

PathInfo InspectPath(const std::string& path) {
  PathInfo info;
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) {
    const int error = errno;
    // ENOTDIR means that a component before the last is no folder, so nothing can exist at the
    // path.
    info.kind = error == ENOENT || error == ENOTDIR ? PathKind::kMissing : PathKind::kUnknown;
    info.error = std::strerror(error);
    return info;
  }
  info.kind = S_ISREG(status.st_mode) ? PathKind::kRegularFile : PathKind::kOther;
  info.links = status.st_nlink;
  return info;
}

AccessDenial WhyAccessDenied(const std::string& path) {
  // The file's own bits first, then the user's rights on it, then on its
  // folder (a rewrite replaces the file there).
  if (::access(path.c_str(), R_OK) != 0) return AccessDenial::kUnreadable;
  struct stat status;
  // Looks at the mode bits themselves because access would grant root a file of mode 0444.
  if (::stat(path.c_str(), &status) == 0 && (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    return AccessDenial::kReadOnly;
  }
  if (::access(path.c_str(), W_OK) != 0) return AccessDenial::kFileNotWritable;
  std::error_code error;
  const fs::path target = fs::is_symlink(path, error) ? fs::canonical(path, error) : fs::path(path);
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  if (::access(folder.c_str(), W_OK) != 0) return AccessDenial::kFolderNotWritable;
  return AccessDenial::kUnknown;
}

std::string CreateScratchFile(std::string* error) {
  std::string name =
      (fs::temp_directory_path() /
       (std::string(cfb::kTemporaryPrefix) + "dry-run-XXXXXX" + std::string(cfb::kTemporarySuffix)))
          .string();
  // mkstemps replaces the six X in name itself; the suffix length tells it where they end.
  const int fd = ::mkstemps(name.data(), static_cast<int>(cfb::kTemporarySuffix.size()));
  if (fd < 0) {
    *error = std::strerror(errno);
    return "";
  }
  ::close(fd);
  return name;
}

}  // namespace ostrina
