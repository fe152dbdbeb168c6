// Every step is relative to an open folder: openat with O_NOFOLLOW, so a
// link planted anywhere on the way is met as a link and refused, and no
// name is looked up again after it was checked.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "container/cfb/durable.h"
#include "container/cfb/os.h"
#include "container/error.h"
#include "tools/ertkit/contained_folder.h"

namespace ertkit {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_ = -1;
};

std::string Joined(const std::vector<std::string>& names, size_t count) {
  std::string path;
  for (size_t i = 0; i < count; ++i) path += (i ? "/" : "") + names[i];
  return path;
}

std::string WhatItIs(mode_t mode) {
  if (S_ISLNK(mode)) return "a symbolic link, which unpack neither follows nor replaces";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISREG(mode)) return "a file";
  if (S_ISFIFO(mode)) return "a FIFO";
  return "a device or socket";
}

[[noreturn]] void Raise(const ContainedFolder& folder, std::string_view path,
                        const std::string& why) {
  throw container::Error(folder.Shown(path) + ": " + why);
}

[[noreturn]] void RaiseErrno(const ContainedFolder& folder, std::string_view path,
                             const std::string& action, int error) {
  Raise(folder, path, action + ": " + std::strerror(error));
}

// The folder of the first count names, opened from root without following a
// link; an empty Fd when one is missing and create is false. A write passes
// cleaned: each folder on the way not in it yet is rid of the temporaries
// killed runs left there.
Fd Walk(const ContainedFolder& folder, int root, const std::vector<std::string>& names,
        size_t count, bool create, std::set<std::string>* cleaned = nullptr) {
  Fd current(fcntl(root, F_DUPFD_CLOEXEC, 0));
  if (current.get() < 0) RaiseErrno(folder, "", "cannot open the folder", errno);
  for (size_t i = 0;; ++i) {
    if (cleaned && cleaned->insert(Joined(names, i)).second)
      cfb::durable::RemoveStaleAt(current.get());
    if (i == count) break;
    const char* name = names[i].c_str();
    int next = openat(current.get(), name, kFolderFlags);
    if (next < 0 && errno == ENOENT && create) {
      if (mkdirat(current.get(), name, 0777) != 0 && errno != EEXIST) {
        RaiseErrno(folder, Joined(names, i + 1), "cannot make the folder", errno);
      }
      next = openat(current.get(), name, kFolderFlags);
    }
    if (next < 0) {
      const int error = errno;
      if (error == ENOENT) return Fd();
      struct stat info;
      if ((error == ELOOP || error == ENOTDIR) &&
          fstatat(current.get(), name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
        Raise(folder, Joined(names, i + 1),
              S_ISLNK(info.st_mode) ? WhatItIs(info.st_mode)
                                    : WhatItIs(info.st_mode) + " where a folder belongs");
      }
      RaiseErrno(folder, Joined(names, i + 1), "cannot open the folder", error);
    }
    current = Fd(next);
  }
  return current;
}

}  // namespace

struct ContainedFolder::Handle {
  Fd root;
  // The folder the last file was written into, kept open: an unpack writes
  // its files folder by folder, and each walk from the root costs a system
  // call per name. Dropped whenever a folder may be removed.
  std::string written_folder;
  Fd written;
};

ContainedFolder::ContainedFolder(const std::filesystem::path& dir)
    : dir_(dir), handle_(std::make_unique<Handle>()) {
  std::error_code error;
  if (!std::filesystem::exists(dir, error)) std::filesystem::create_directories(dir);
  handle_->root = Fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
  if (handle_->root.get() < 0) {
    const int code = errno;
    throw container::Error(dir.string() + ": " +
                           (code == ENOTDIR ? "not a folder" : std::strerror(code)));
  }
}

ContainedFolder::~ContainedFolder() = default;

ContainedFolder::Kind ContainedFolder::Look(std::string_view path) const {
  const std::vector<std::string> names = SplitContainedPath(path);
  const Fd parent = Walk(*this, handle_->root.get(), names, names.size() - 1, false);
  if (parent.get() < 0) return Kind::kMissing;
  struct stat info;
  if (fstatat(parent.get(), names.back().c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return Kind::kMissing;
    RaiseErrno(*this, path, "cannot look at it", errno);
  }
  if (S_ISLNK(info.st_mode)) return Kind::kLink;
  if (S_ISDIR(info.st_mode)) return Kind::kFolder;
  return S_ISREG(info.st_mode) ? Kind::kFile : Kind::kOther;
}

bool ContainedFolder::IsEmpty() const {
  const int listing_fd = openat(handle_->root.get(), ".", kFolderFlags);
  DIR* listing = listing_fd < 0 ? nullptr : fdopendir(listing_fd);
  if (!listing) {
    const int error = errno;
    if (listing_fd >= 0) close(listing_fd);
    RaiseErrno(*this, "", "cannot list the folder", error);
  }
  bool empty = true;
  while (const dirent* entry = readdir(listing)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      empty = false;
      break;
    }
  }
  closedir(listing);
  return empty;
}

void ContainedFolder::CheckWritable(std::string_view path, bool folder) const {
  const std::vector<std::string> names = SplitContainedPath(path);
  const Fd parent = Walk(*this, handle_->root.get(), names, names.size() - 1, false);
  if (parent.get() < 0) return;
  struct stat info;
  if (fstatat(parent.get(), names.back().c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return;
    RaiseErrno(*this, path, "cannot look at it", errno);
  }
  if (folder ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode)) return;
  Raise(*this, path,
        S_ISLNK(info.st_mode)
            ? WhatItIs(info.st_mode)
            : WhatItIs(info.st_mode) + " where " + (folder ? "a folder" : "a file") + " belongs");
}

std::optional<std::string> ContainedFolder::ReadFile(std::string_view path) const {
  const std::vector<std::string> names = SplitContainedPath(path);
  const Fd parent = Walk(*this, handle_->root.get(), names, names.size() - 1, false);
  if (parent.get() < 0) return std::nullopt;
  const Fd file(
      openat(parent.get(), names.back().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat info;
  if (file.get() < 0 || fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return std::nullopt;
  }
  std::string bytes;
  char buffer[1 << 16];
  while (true) {
    const ssize_t got = read(file.get(), buffer, sizeof buffer);
    if (got == 0) return bytes;
    if (got < 0) {
      if (errno == EINTR) continue;
      RaiseErrno(*this, path, "cannot read", errno);
    }
    bytes.append(buffer, static_cast<size_t>(got));
  }
}

void ContainedFolder::MakeFolder(std::string_view path) {
  const std::vector<std::string> names = SplitContainedPath(path);
  Walk(*this, handle_->root.get(), names, names.size(), true, &cleaned_);
}

void ContainedFolder::WriteFile(std::string_view path, std::string_view bytes) {
  const std::vector<std::string> names = SplitContainedPath(path);
  const std::string folder_path = Joined(names, names.size() - 1);
  if (handle_->written.get() < 0 || handle_->written_folder != folder_path) {
    handle_->written = Fd();
    handle_->written = Walk(*this, handle_->root.get(), names, names.size() - 1, true, &cleaned_);
    handle_->written_folder = folder_path;
  }
  const Fd& parent = handle_->written;
  const char* name = names.back().c_str();
  struct stat original;
  const bool existed = fstatat(parent.get(), name, &original, AT_SYMLINK_NOFOLLOW) == 0;
  if (existed && !S_ISREG(original.st_mode)) {
    Raise(*this, path,
          S_ISLNK(original.st_mode) ? WhatItIs(original.st_mode)
                                    : WhatItIs(original.st_mode) + " where a file belongs");
  }
  // The engine's temporary in the folder opened above, locked while it is
  // open, landed by name in that same folder: nothing goes through a link.
  cfb::durable::Temporary temp;
  if (const cfb::HRESULT hr = cfb::durable::Temporary::CreateAt(parent.get(), &temp);
      cfb::Failed(hr)) {
    Raise(*this, folder_path, "cannot make a temporary file: " + cfb::FailureDetail(hr));
  }
  cfb::HRESULT hr = cfb::os::WriteAt(temp.file(), 0, bytes.data(), bytes.size());
  // A replaced file keeps its permission bits, a new one gets what the
  // umask leaves. (A failure raised here takes the temporary with it.)
  if (cfb::Succeeded(hr) &&
      fchmod(temp.file().fd(), existed ? original.st_mode & 07777
                                       : static_cast<mode_t>(cfb::os::NewFileMode())) != 0) {
    RaiseErrno(*this, path, "cannot write", errno);
  }
  // Only over the file looked at above: another program's file put there
  // meanwhile stays.
  cfb::os::FileIdentity expected;
  if (existed) expected = cfb::os::Identity(original);
  if (cfb::Succeeded(hr)) hr = temp.LandAt(names.back(), expected, nullptr);
  if (cfb::Failed(hr)) {
    const std::string detail = cfb::FailureDetail(hr);
    Raise(*this, path, "cannot write: " + (detail.empty() ? cfb::StatusText(hr) : detail));
  }
}

void ContainedFolder::RemoveFile(std::string_view path) {
  const std::vector<std::string> names = SplitContainedPath(path);
  const Fd parent = Walk(*this, handle_->root.get(), names, names.size() - 1, false);
  struct stat info;
  if (parent.get() < 0 ||
      fstatat(parent.get(), names.back().c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(info.st_mode)) {
    return;
  }
  if (unlinkat(parent.get(), names.back().c_str(), 0) != 0 && errno != ENOENT) {
    RaiseErrno(*this, path, "cannot remove", errno);
  }
}

void ContainedFolder::RemoveFolderIfEmpty(std::string_view path) {
  handle_->written = Fd();
  const std::vector<std::string> names = SplitContainedPath(path);
  const Fd parent = Walk(*this, handle_->root.get(), names, names.size() - 1, false);
  struct stat info;
  if (parent.get() < 0 ||
      fstatat(parent.get(), names.back().c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISDIR(info.st_mode)) {
    return;
  }
  // Refused while anything is inside: what the user keeps there stays.
  (void)unlinkat(parent.get(), names.back().c_str(), AT_REMOVEDIR);
}

}  // namespace ertkit
