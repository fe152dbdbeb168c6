#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "container/cfb/fault.h"
#include "container/cfb/os.h"
#include "container/cfb/temporary_file.h"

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

}  // namespace

HRESULT IdentityOf(const File& file, FileIdentity* out) {
  struct stat info;
  if (file.memory() || fstat(file.fd(), &info) != 0) {
    return Fault(STG_E_READFAULT, "cannot look up the open file");
  }
  *out = Identity(info);
  return S_OK;
}

HRESULT IdentityAt(const std::filesystem::path& path, FileIdentity* out) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) {
    if (errno != ENOENT) {
      return Fault(FromErrno(errno, STG_E_READFAULT),
                   "cannot look up " + path.string() + ": " + std::strerror(errno));
    }
    *out = FileIdentity();
    return S_OK;
  }
  *out = Identity(info);
  return S_OK;
}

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

bool IsStaleTemporaryName(std::string_view name) {
  constexpr size_t kRandom = 6;  // mkstemps' XXXXXX
  for (const std::string_view prefix : {kTemporaryPrefix, kGroupTemporaryPrefix}) {
    if (name.size() == prefix.size() + kRandom + kTemporarySuffix.size() &&
        name.starts_with(prefix) && name.ends_with(kTemporarySuffix)) {
      return true;
    }
  }
  return false;
}

HRESULT CreateLockedTemporary(const std::filesystem::path& folder, std::string_view prefix,
                              std::string* temp, File* out) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    *temp = (folder / (std::string(prefix) + "XXXXXX" + std::string(kTemporarySuffix))).string();
    const int fd = mkstemps(temp->data(), static_cast<int>(kTemporarySuffix.size()));
    if (fd < 0) {
      const int error = errno;
      return Fault(
          error == ENOENT ? STG_E_PATHNOTFOUND : FromErrno(error, STG_E_WRITEFAULT),
          "cannot create a temporary file in " + folder.string() + ": " + std::strerror(error));
    }
    File file(fd);
    struct stat info;
    // A remover racing the creation may unlink it before the lock is taken:
    // then it is made again.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &info) == 0 && info.st_nlink > 0) {
      *out = std::move(file);
      return S_OK;
    }
  }
  return Fault(STG_E_WRITEFAULT, "cannot hold a temporary file in " + folder.string());
}

void RemoveStaleTemporaries(const std::filesystem::path& folder) {
  DIR* listing = opendir(folder.empty() ? "." : folder.c_str());
  if (!listing) return;
  const uid_t me = geteuid();
  while (const dirent* entry = readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (!IsStaleTemporaryName(name)) continue;
    const std::filesystem::path path = folder / std::string(name);
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat opened, named;
    // Free of its lock only once its writer has ended; and still the file
    // of that name when it is removed.
    if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == me &&
        flock(fd, LOCK_EX | LOCK_NB) == 0 && lstat(path.c_str(), &named) == 0 &&
        named.st_ino == opened.st_ino && named.st_dev == opened.st_dev) {
      (void)unlink(path.c_str());
    }
    close(fd);
  }
  closedir(listing);
}

HRESULT ReplaceFile(const std::filesystem::path& path, const std::function<HRESULT(File&)>& fill,
                    bool flush) {
  // The file the name holds now is the one to replace: a save of another
  // program while fill() runs is kept.
  FileIdentity expected;
  if (const HRESULT hr = IdentityAt(ReplacedFile(path), &expected); Failed(hr)) return hr;
  return ReplaceFile(path, expected, fill, flush);
}

HRESULT ReplaceFile(const std::filesystem::path& path, const FileIdentity& expected,
                    const std::function<HRESULT(File&)>& fill, bool flush, FileIdentity* landed) {
  const std::filesystem::path target = ReplacedFile(path);
  const std::filesystem::path folder = FolderOf(target);
  // A file whose permissions the new one takes (a link that leads nowhere
  // is replaced by the new file, as a plain rename would).
  struct stat original;
  const bool exists = stat(target.c_str(), &original) == 0;
  FileIdentity named;
  if (const HRESULT hr = IdentityAt(target, &named); Failed(hr)) return hr;
  if (named.exists != expected.exists || (named.exists && !named.SameFile(expected))) {
    return Fault(STG_E_NOTCURRENT, "the file was changed by another program since it was read");
  }
  if (exists && original.st_nlink > 1) {
    return Fault(STG_E_ACCESSDENIED, "the file has " + std::to_string(original.st_nlink) +
                                         " hard links, which replacing it would split");
  }
  std::string temp;
  File file;
  if (const HRESULT hr = CreateLockedTemporary(folder, kTemporaryPrefix, &temp, &file);
      Failed(hr)) {
    return hr;
  }
  const int fd = file.fd();
  HRESULT hr = fill(file);
  if (Succeeded(hr) && exists) {
    hr = KeepPermissions(file, target, expected);
  } else if (Succeeded(hr)) {
    const mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fd, 0666 & ~mask) != 0) hr = Fault(STG_E_WRITEFAULT, std::strerror(errno));
  }
  if (Succeeded(hr) && flush && fsync(fd) != 0) {
    hr = Fault(FromErrno(errno, STG_E_WRITEFAULT), std::strerror(errno));
  }
  if (Succeeded(hr)) hr = LandOver(temp, file, target, expected, landed);
  if (Failed(hr)) {
    unlink(temp.c_str());  // our own temporary, by the exact name mkstemps made
    return hr;
  }
  // The folder is not flushed: until its entry reaches the disk a power cut
  // leaves the old file, which is as whole as the new one.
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

}  // namespace cfb::os
