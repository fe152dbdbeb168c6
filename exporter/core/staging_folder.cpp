#include "exporter/core/staging_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "container/error.h"

namespace karvel {
namespace {

constexpr size_t kSuffixLength = 6;  // mkdtemp's XXXXXX

std::string Cause(const std::string& what) { return what + ": " + std::strerror(errno); }

// Removes what this program writes in a staging folder, then the folder;
// anything else in it keeps the folder (rmdir fails on it).
void RemoveOwnFiles(int dir_fd, const std::filesystem::path& path) {
  (void)unlinkat(dir_fd, StagingFolder::kPackName, 0);
  (void)unlinkat(dir_fd, StagingFolder::kMarkerName, 0);
  (void)rmdir(path.c_str());
}

bool LooksLikeOurs(const std::string& name) {
  const std::string_view prefix = StagingFolder::kPrefix;
  return name.size() == prefix.size() + kSuffixLength && name.starts_with(prefix);
}

}  // namespace

std::unique_ptr<StagingFolder> StagingFolder::Create(const std::filesystem::path& parent) {
  // Another run's clean-up may remove the folder while it is still empty
  // and unlocked: then a new one is made.
  std::string cause;
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::string path = (parent / (std::string(kPrefix) + "XXXXXX")).string();
    if (mkdtemp(path.data()) == nullptr) {
      throw container::MakeError(parent, "",
                                 Cause("cannot create a private folder for the pictures"));
    }
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) {
      cause = Cause("cannot lock the private folder for the pictures");
      if (fd >= 0) close(fd);
      (void)rmdir(path.c_str());
      continue;
    }
    std::unique_ptr<StagingFolder> folder(new StagingFolder(path, fd));
    // The marker comes after the lock: a folder without it is still being
    // set up by a live run, or was left empty by a killed one.
    const int marker =
        openat(fd, kMarkerName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (marker >= 0) close(marker);
    if (marker >= 0) {
      folder->pack_fd_ =
          openat(fd, kPackName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    }
    if (marker >= 0 && folder->pack_fd_ >= 0) return folder;
    cause = Cause("cannot create the staging files in " + path);
  }
  throw container::MakeError(parent, "", cause);
}

void StagingFolder::RemoveStale(const std::filesystem::path& parent) {
  DIR* listing = opendir(parent.c_str());
  if (!listing) return;
  const uid_t me = geteuid();
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (!LooksLikeOurs(name)) continue;
    const std::filesystem::path path = parent / name;
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != me ||
        (info.st_mode & 07777) != 0700) {
      continue;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat opened;
    struct stat marker;
    // The lock is free only when the run that took it has ended. Without
    // the marker the folder is only removed when empty (rmdir refuses
    // anything else).
    if (fstat(fd, &opened) == 0 && opened.st_ino == info.st_ino && opened.st_dev == info.st_dev &&
        flock(fd, LOCK_EX | LOCK_NB) == 0) {
      if (fstatat(fd, kMarkerName, &marker, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(marker.st_mode)) {
        RemoveOwnFiles(fd, path);
      } else {
        (void)rmdir(path.c_str());
      }
    }
    close(fd);
  }
  closedir(listing);
}

StagingFolder::~StagingFolder() {
  if (pack_fd_ >= 0) close(pack_fd_);
  RemoveOwnFiles(dir_fd_, path_);
  close(dir_fd_);
}

std::string StagingFolder::Flush() {
  size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t n = pwrite(pack_fd_, buffer_.data() + done, buffer_.size() - done,
                             static_cast<off_t>(written_ + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failure_ = Cause("cannot write " + PackPath().string());
      return failure_;
    }
    done += static_cast<size_t>(n);
  }
  written_ += buffer_.size();
  buffer_.clear();
  return "";
}

std::string StagingFolder::Read(uint64_t offset, uint64_t size, std::string* bytes) const {
  const int fd = openat(dir_fd_, kPackName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Cause("cannot open " + PackPath().string());
  struct stat info;
  std::string cause;
  if (fstat(fd, &info) != 0) {
    cause = Cause("cannot read " + PackPath().string());
  } else if (!S_ISREG(info.st_mode) || static_cast<uint64_t>(info.st_size) < offset + size) {
    cause = PackPath().string() + " has been cut short or replaced";
  } else {
    bytes->resize(size);
    size_t done = 0;
    while (done < size && cause.empty()) {
      const ssize_t n =
          pread(fd, bytes->data() + done, size - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) cause = Cause("cannot read " + PackPath().string());
      if (n == 0) cause = PackPath().string() + " has been cut short";
      if (n > 0) done += static_cast<size_t>(n);
    }
  }
  close(fd);
  return cause;
}

}  // namespace karvel
