/*
 * Keeps a staging folder through one directory descriptor, which both carries the flock() lock and
 * anchors the files made or opened in the folder. Make comes first, then Lock, which fills path_,
 * marker_ and lock_; Mark, CreateFile and OpenFile go through lock_ and so need it open. Remove
 * empties the folder before it gives up the lock. RemoveStale tries the same lock on the matching
 * folders it finds in parent.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "container/cfb/fault.h"
#include "container/cfb/private_folder.h"

namespace cfb::os {
namespace {

constexpr size_t kSuffixLength = 6;  // mkdtemp's XXXXXX

// To be called straight after the failed call, since anything in between may change errno.
HRESULT SystemFault(HRESULT otherwise) {
  return Fault(FromErrno(errno, otherwise), std::strerror(errno));
}

bool NamedLike(std::string_view name, std::string_view prefix) {
  return name.size() == prefix.size() + kSuffixLength && name.starts_with(prefix);
}

void RemoveAll(int dir_fd, const std::filesystem::path& path, std::string_view marker,
               std::initializer_list<std::string_view> files) {
  // The contents go first, as rmdir takes only an empty folder; a file already missing does no
  // harm, its error being dropped.
  for (std::string_view file : files) (void)unlinkat(dir_fd, std::string(file).c_str(), 0);
  (void)unlinkat(dir_fd, std::string(marker).c_str(), 0);
  (void)rmdir(path.c_str());
}

}  // namespace

HRESULT PrivateFolder::Make(const std::filesystem::path& parent, std::string_view prefix,
                            std::filesystem::path* made) {
  std::string path = (parent / (std::string(prefix) + "XXXXXX")).string();
  // mkdtemp writes the chosen characters over the X's in path itself and makes the folder with
  // mode 0700, the mode RemoveStale looks for.
  if (mkdtemp(path.data()) == nullptr) return SystemFault(STG_E_WRITEFAULT);
  *made = path;
  return S_OK;
}

HRESULT PrivateFolder::Lock(const std::filesystem::path& folder, std::string_view marker,
                            PrivateFolder* out) {
  File lock(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!lock.IsOpen()) return SystemFault(STG_E_ACCESSDENIED);
  // LOCK_NB fails at once instead of waiting for the holder; out is still untouched then.
  if (flock(lock.fd(), LOCK_EX | LOCK_NB) != 0) return SystemFault(STG_E_LOCKVIOLATION);
  out->path_ = folder;
  out->marker_ = marker;
  out->lock_ = std::move(lock);
  return S_OK;
}

void PrivateFolder::RemoveEmpty(const std::filesystem::path& folder) {
  (void)rmdir(folder.c_str());
}

HRESULT PrivateFolder::Mark() const {
  const int fd = openat(lock_.fd(), marker_.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return SystemFault(STG_E_WRITEFAULT);
  close(fd);
  return S_OK;
}

HRESULT PrivateFolder::CreateFile(std::string_view name, File* out) const {
  const int fd = openat(lock_.fd(), std::string(name).c_str(),
                        O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return SystemFault(STG_E_WRITEFAULT);
  *out = File(fd);
  return S_OK;
}

HRESULT PrivateFolder::OpenFile(std::string_view name, File* out) const {
  // O_NONBLOCK keeps the open from waiting for a writer should the name be a FIFO.
  const int fd =
      openat(lock_.fd(), std::string(name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return SystemFault(STG_E_READFAULT);
  *out = File(fd);
  return S_OK;
}

void PrivateFolder::Remove(std::initializer_list<std::string_view> files) {
  if (!lock_.IsOpen()) return;
  // The lock is still held here, so that another run's RemoveStale cannot start on the folder
  // halfway.
  RemoveAll(lock_.fd(), path_, marker_, files);
  lock_ = File();
}

void PrivateFolder::RemoveStale(const std::filesystem::path& parent, std::string_view prefix,
                                std::string_view marker,
                                std::initializer_list<std::string_view> files) {
  DIR* listing = opendir(parent.c_str());
  if (!listing) return;
  const uid_t me = geteuid();
  const std::string marker_name(marker);
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (!NamedLike(name, prefix)) continue;
    const std::filesystem::path path = parent / name;
    struct stat info;
    // lstat judges a link itself, not its target; the mask 07777 also counts the setuid, setgid
    // and sticky bits, so that 02700 is refused.
    if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != me ||
        (info.st_mode & 07777) != 0700) {
      continue;
    }
    const File folder(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.IsOpen()) continue;
    // The name may have come to mean another folder since lstat; equal inode and device show that
    // the opened one is the one checked.
    struct stat opened;
    struct stat marked;
    // The lock is free only when the run that took it has ended. Without
    // the marker the folder is only removed when empty (rmdir refuses
    // anything else).
    if (fstat(folder.fd(), &opened) == 0 && opened.st_ino == info.st_ino &&
        opened.st_dev == info.st_dev && flock(folder.fd(), LOCK_EX | LOCK_NB) == 0) {
      if (fstatat(folder.fd(), marker_name.c_str(), &marked, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISREG(marked.st_mode)) {
        RemoveAll(folder.fd(), path, marker, files);
      } else {
        (void)rmdir(path.c_str());
      }
    }
  }
  closedir(listing);
}

}  // namespace cfb::os
