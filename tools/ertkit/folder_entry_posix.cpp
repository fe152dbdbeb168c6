/*
 * Tells what a folder entry is without following a link, and reads a regular file to its end;
 * failures come back as text or kOther, not as exceptions.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/ertkit/folder_entry.h"

namespace ertkit {

EntryKind KindOfEntry(const std::filesystem::path& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return EntryKind::kOther;
  if (S_ISREG(info.st_mode)) return EntryKind::kFile;
  if (S_ISDIR(info.st_mode)) return EntryKind::kFolder;
  if (S_ISLNK(info.st_mode)) return EntryKind::kLink;
  if (S_ISFIFO(info.st_mode)) return EntryKind::kFifo;
  if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return EntryKind::kDevice;
  if (S_ISSOCK(info.st_mode)) return EntryKind::kSocket;
  return EntryKind::kOther;
}

std::string ReadRegularFile(const std::filesystem::path& path, std::string* bytes) {
  // O_NOFOLLOW fails with ELOOP when the last part of the path is a link, and O_NONBLOCK keeps the
  // open of a FIFO from waiting for a writer. The type is then taken from the open descriptor, so
  // an entry swapped since KindOfEntry looked is judged as it is now.
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ELOOP ? WhyNotPacked(EntryKind::kLink) : std::strerror(errno);
  struct stat info;
  std::string why;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    why = "not a regular file";
  } else {
    bytes->reserve(static_cast<size_t>(info.st_size));
    char buffer[1 << 16];
    for (;;) {
      const ssize_t got = read(fd, buffer, sizeof buffer);
      // A signal that interrupts the read is no failure; the read is tried again.
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) why = std::strerror(errno);
      if (got <= 0) break;
      bytes->append(buffer, static_cast<size_t>(got));
    }
  }
  close(fd);
  return why;
}

}  // namespace ertkit
