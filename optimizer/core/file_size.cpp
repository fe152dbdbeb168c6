/*
 * Measures a file by opening it for reading and writing and taking the size from the descriptor.
 * Each failing system call ends in RaiseIoError, which turns the error number into words and
 * throws.
 */
#include "optimizer/core/file_size.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "container/error.h"

#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif
#ifndef O_NONBLOCK
#define O_NONBLOCK 0
#endif

namespace ostrina {
namespace {

std::string IoErrorText(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
      return "File access denied";
    case ENOENT:
    case ENOTDIR:
      return "File not found";
    default:
      return "I/O error " + std::to_string(error) + " (" + std::strerror(error) + ")";
  }
}

[[noreturn]] void RaiseIoError(const std::filesystem::path& path, int error) {
  throw container::MakeError(path, "", "cannot measure the file size: " + IoErrorText(error));
}

}  // namespace

// Opening with O_RDWR is part of the check: a file the user may only read fails with "File access
// denied", although stat alone could give its size.
int64_t MeasureFileSize(const std::filesystem::path& path) {
  // O_NONBLOCK: should the path have become a pipe meanwhile, do not wait on it.
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) RaiseIoError(path, errno);
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    // Saved first, since close may overwrite errno.
    const int error = errno;
    ::close(fd);
    RaiseIoError(path, error);
  }
  if (::close(fd) != 0) RaiseIoError(path, errno);
  return static_cast<int64_t>(info.st_size);
}

}  // namespace ostrina
