#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "container/cfb/durable_steps.h"
#include "container/cfb/fault.h"
#include "container/cfb/os.h"

namespace cfb::os {
namespace {

// Two lock bytes far beyond any content this library writes. An open that
// reads holds "read" shared, one that denies reading holds it exclusive; the
// same for "write". Each lock call is atomic, so two opens racing each other
// cannot both get what excludes the other.
constexpr off_t kReadByte = 0x7FFFFFF0;
constexpr off_t kWriteByte = 0x7FFFFFF1;

bool Lock(int fd, short type, off_t start) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = 1;
  return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

std::filesystem::path FolderOf(const std::filesystem::path& path) {
  std::filesystem::path folder = path.parent_path();
  return folder.empty() ? std::filesystem::path(".") : folder;
}

FileFacts Facts(const struct stat& info) {
  FileFacts facts;
  facts.regular = S_ISREG(info.st_mode);
  facts.size = static_cast<uint64_t>(info.st_size);
  facts.links = info.st_nlink;
  return facts;
}

}  // namespace

FileIdentity Identity(const struct stat& info) {
  FileIdentity identity;
  identity.exists = true;
  identity.device = static_cast<uint64_t>(info.st_dev);
  identity.inode = static_cast<uint64_t>(info.st_ino);
  identity.size = static_cast<uint64_t>(info.st_size);
  identity.modified_ns = int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec;
  identity.changed_ns = int64_t{info.st_ctim.tv_sec} * 1000000000 + info.st_ctim.tv_nsec;
  return identity;
}

HRESULT IdentityOf(const File& file, FileIdentity* out) {
  struct stat info;
  if (file.memory() || fstat(file.fd(), &info) != 0) {
    return Fault(STG_E_READFAULT, "cannot look up the open file");
  }
  *out = Identity(info);
  return S_OK;
}

HRESULT IdentityAt(const std::filesystem::path& path, FileIdentity* out) {
  return durable::IdentityIn(AT_FDCWD, path.string(), out);
}

}  // namespace cfb::os

namespace cfb::durable {

HRESULT IdentityIn(int folder, const std::string& name, os::FileIdentity* out) {
  struct stat info;
  if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) {
      return Fault(os::FromErrno(errno, STG_E_READFAULT),
                   "cannot look up " + name + ": " + std::strerror(errno));
    }
    *out = os::FileIdentity();
    return S_OK;
  }
  *out = os::Identity(info);
  return S_OK;
}

}  // namespace cfb::durable

namespace cfb::os {

HRESULT FromErrno(int error, HRESULT otherwise) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return STG_E_FILENOTFOUND;
    case EACCES:
    case EPERM:
    case EROFS:
      return STG_E_ACCESSDENIED;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:  // past the file-size limit (ulimit -f): no more room for this file
      return STG_E_MEDIUMFULL;
    case EMFILE:
    case ENFILE:
      return STG_E_TOOMANYOPENFILES;
    default:
      return otherwise;
  }
}

std::filesystem::path ReplacedFile(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_symlink(path, error)) return path;
  const std::filesystem::path target = std::filesystem::canonical(path, error);
  return error ? path : target;
}

namespace {

// The first reason the user may not replace the file at path, its read
// permission aside: the file's own bits (info, when it could be looked up),
// the user's right on it, then on its folder, where a rewrite replaces it.
Denial WriteDenial(const std::filesystem::path& path, const struct stat* info) {
  if (info && (info->st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return Denial::kReadOnly;
  if (access(path.c_str(), W_OK) != 0) return Denial::kFileNotWritable;
  const std::filesystem::path folder = FolderOf(ReplacedFile(path));
  if (access(folder.c_str(), W_OK) != 0) return Denial::kFolderNotWritable;
  return Denial::kNone;
}

}  // namespace

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
    memory_ = std::move(other.memory_);
  }
  return *this;
}

File::~File() {
  if (fd_ >= 0) close(fd_);
}

HRESULT OpenForReading(const std::filesystem::path& path, File* out) {
  // Never blocks: a FIFO or a device is refused below instead of waited on.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Fault(FromErrno(errno, STG_E_READFAULT), std::strerror(errno));
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return Fault(STG_E_FILENOTFOUND, "not a regular file");
  }
  *out = File(fd);
  return S_OK;
}

HRESULT FileSize(const File& file, uint64_t* size) {
  if (file.memory()) {
    *size = file.memory()->size();
    return S_OK;
  }
  struct stat info;
  if (fstat(file.fd(), &info) != 0) return STG_E_READFAULT;
  *size = static_cast<uint64_t>(info.st_size);
  return S_OK;
}

HRESULT ReadAt(const File& file, uint64_t offset, void* buffer, size_t count, size_t* got) {
  if (file.memory()) return MemoryReadAt(*file.memory(), offset, buffer, count, got);
  auto* bytes = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < count) {
    const ssize_t n =
        pread(file.fd(), bytes + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fault(STG_E_READFAULT, std::strerror(errno));
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  *got = done;
  return S_OK;
}

HRESULT WriteAt(const File& file, uint64_t offset, const void* buffer, size_t count) {
  if (file.memory()) return MemoryWriteAt(*file.memory(), offset, buffer, count);
  if (const HRESULT injected = InjectedWriteFailure(); Failed(injected)) {
    return Fault(injected, "write failure injected by a test");
  }
  const auto* bytes = static_cast<const char*>(buffer);
  size_t done = 0;
  while (done < count) {
    const ssize_t n =
        pwrite(file.fd(), bytes + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fault(FromErrno(errno, STG_E_WRITEFAULT), std::strerror(errno));
    }
    done += static_cast<size_t>(n);
  }
  return S_OK;
}

HRESULT CheckWritable(const std::filesystem::path& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return STG_E_FILENOTFOUND;
  switch (WriteDenial(path, &info)) {
    case Denial::kReadOnly:
      return Fault(STG_E_ACCESSDENIED, "the file is read-only");
    case Denial::kFileNotWritable:
      return Fault(STG_E_ACCESSDENIED, "no write permission");
    case Denial::kFolderNotWritable:
      return Fault(STG_E_ACCESSDENIED, "no write permission in the folder");
    default:
      return S_OK;
  }
}

Denial WhyDenied(const std::filesystem::path& path) {
  if (access(path.c_str(), R_OK) != 0) return Denial::kUnreadable;
  struct stat info;
  return WriteDenial(path, stat(path.c_str(), &info) == 0 ? &info : nullptr);
}

HRESULT Inspect(const std::filesystem::path& path, FileFacts* out) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    return Fault(FromErrno(errno, STG_E_ACCESSDENIED), std::strerror(errno));
  }
  *out = Facts(info);
  return S_OK;
}

HRESULT Inspect(const File& file, FileFacts* out) {
  struct stat info;
  if (fstat(file.fd(), &info) != 0) {
    return Fault(FromErrno(errno, STG_E_READFAULT), std::strerror(errno));
  }
  *out = Facts(info);
  return S_OK;
}

bool IsFolderLink(const std::filesystem::directory_entry& entry) {
  std::error_code error;
  return entry.is_symlink(error) && std::filesystem::is_directory(entry.path(), error);
}

HRESULT CheckFolderWritable(const std::filesystem::path& path) {
  const std::filesystem::path folder = FolderOf(ReplacedFile(path));
  struct stat info;
  if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return Fault(STG_E_PATHNOTFOUND, "the folder does not exist");
  }
  if (access(folder.c_str(), W_OK) != 0) {
    return Fault(STG_E_ACCESSDENIED, "no write permission in the folder");
  }
  return S_OK;
}

HRESULT ShareLock::Acquire(const std::filesystem::path& path, Access access, Share share) {
  Release();
  const bool writes = access == Access::kReadWrite;
  bool deny_read = share == Share::kDenyAll;
  bool deny_write = share != Share::kDenyNone;
  // An exclusive lock needs a descriptor open for writing (which changes
  // nothing in the file). A reader of a file it may not write can only
  // share.
  // A FIFO or a device is refused before it is opened; should one take the
  // file's place in between, the open does not wait on it either.
  struct stat info;
  if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    return Fault(STG_E_FILENOTFOUND, "not a regular file");
  }
  constexpr int kFlags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = -1;
  if (deny_read || deny_write) fd = open(path.c_str(), O_RDWR | kFlags);
  if (fd < 0) {
    if (writes) return Fault(FromErrno(errno, STG_E_ACCESSDENIED), std::strerror(errno));
    deny_read = deny_write = false;
    fd = open(path.c_str(), O_RDONLY | kFlags);
  }
  if (fd < 0) return Fault(FromErrno(errno, STG_E_READFAULT), std::strerror(errno));
  File file(fd);
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    return Fault(STG_E_FILENOTFOUND, "not a regular file");
  }
  const bool read_ok = Lock(fd, deny_read ? F_WRLCK : F_RDLCK, kReadByte);
  bool write_ok = true;
  if (read_ok && (deny_write || writes)) {
    write_ok = Lock(fd, deny_write ? F_WRLCK : F_RDLCK, kWriteByte);
  }
  if (!read_ok || !write_ok) {
    // As the platform tells them apart: another open denies what this one
    // needs (a shared lock fails too), or this one would deny another what
    // that one holds. Only bytes this descriptor does not hold are probed.
    const bool denied =
        (!read_ok && !Lock(fd, F_RDLCK, kReadByte)) || (writes && !Lock(fd, F_RDLCK, kWriteByte));
    return Fault(denied ? STG_E_SHAREVIOLATION : STG_E_LOCKVIOLATION,
                 "the file is open in another program or window");
  }
  file_ = std::move(file);
  return S_OK;
}

unsigned NewFileMode() {
  // Read once: nothing here changes the umask, and Linux shows it in the
  // process's status; elsewhere it is read the old way, once, at the first
  // file a run makes.
  static const mode_t mask = [] {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("Umask:", 0) == 0) {
        return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
      }
    }
    const mode_t old = umask(0);
    umask(old);
    return old;
  }();
  return 0666 & ~mask;
}

}  // namespace cfb::os
