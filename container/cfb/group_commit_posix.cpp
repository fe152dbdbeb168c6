#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "container/cfb/fault.h"
#include "container/cfb/group_commit.h"

namespace cfb::os {
namespace {

HRESULT FromErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return STG_E_PATHNOTFOUND;
    case EACCES:
    case EPERM:
    case EROFS:
      return STG_E_ACCESSDENIED;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return STG_E_MEDIUMFULL;
    case EMFILE:
    case ENFILE:
      return STG_E_TOOMANYOPENFILES;
    default:
      return STG_E_WRITEFAULT;
  }
}

HRESULT ErrnoFault(const std::string& what) {
  const int error = errno;
  return Fault(FromErrno(error), what + ": " + std::strerror(error));
}

std::filesystem::path FolderOf(const std::filesystem::path& path) {
  std::filesystem::path folder = path.parent_path();
  return folder.empty() ? "." : folder;
}

// Flushes the files on a few threads at once: the file system then writes
// their journal records together instead of one commit per file.
std::vector<int> FlushAll(const std::vector<int>& fds) {
  std::vector<int> errors(fds.size(), 0);

  const size_t threads = std::min<size_t>(fds.size(), 8);
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i = next++; i < fds.size(); i = next++) {
      if (fsync(fds[i]) != 0) errors[i] = errno;
    }
  };
  std::vector<std::thread> pool;
  for (size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& thread : pool) thread.join();
  return errors;
}

constexpr std::string_view kTempPrefix = ".cfb-group-";
constexpr std::string_view kTempSuffix = ".tmp";
constexpr size_t kTempRandom = 6;  // mkstemps' XXXXXX

// A new temporary in folder, locked for as long as this writer holds it. A
// remover racing the creation may unlink it before the lock is taken: then
// it is made again.
HRESULT CreateTemporary(const std::filesystem::path& folder, std::string* temp, File* out) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    *temp = (folder / (std::string(kTempPrefix) + "XXXXXX" + std::string(kTempSuffix))).string();
    const int fd = mkstemps(temp->data(), static_cast<int>(kTempSuffix.size()));
    if (fd < 0) return ErrnoFault("cannot create a temporary file in " + folder.string());
    File file(fd);
    struct stat info;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &info) == 0 && info.st_nlink > 0) {
      *out = std::move(file);
      return S_OK;
    }
  }
  return Fault(STG_E_WRITEFAULT, "cannot hold a temporary file in " + folder.string());
}

}  // namespace

void GroupCommit::RemoveStale(const std::filesystem::path& folder) {
  DIR* listing = opendir(folder.c_str());
  if (!listing) return;
  const uid_t me = geteuid();
  while (const dirent* entry = readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name.size() != kTempPrefix.size() + kTempRandom + kTempSuffix.size() ||
        !name.starts_with(kTempPrefix) || !name.ends_with(kTempSuffix)) {
      continue;
    }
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

GroupCommit::~GroupCommit() { Abandon(); }

HRESULT GroupCommit::Add(const std::filesystem::path& path, std::string_view bytes) {
  const std::filesystem::path folder = FolderOf(path);
  mode_t mode = 0666;
  struct stat info;
  if (lstat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return Fault(STG_E_ACCESSDENIED, "a folder has that name");
    if (S_ISREG(info.st_mode)) {
      HRESULT hr = CheckWritable(path);
      if (Failed(hr)) return hr;
      // Refused while another open holds the file exclusively. The probe
      // itself denies nothing, so that two writers of one file (two exports
      // of one configuration) do not refuse each other.
      ShareLock probe;
      if (Failed(hr = probe.Acquire(path, Access::kRead, Share::kDenyNone))) return hr;
      mode = info.st_mode & 07777;
    }
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode &= ~mask;
  }
  struct stat folder_info;
  if (stat(folder.c_str(), &folder_info) != 0 || !S_ISDIR(folder_info.st_mode)) {
    return Fault(STG_E_PATHNOTFOUND, "the folder " + folder.string() + " does not exist");
  }
  std::string temp;
  File file;
  HRESULT hr = CreateTemporary(folder, &temp, &file);
  if (Failed(hr)) return hr;
  const int fd = file.fd();
  Temporary entry{path, temp, std::move(file)};
  hr = WriteAt(entry.file, 0, bytes.data(), bytes.size());
  if (Succeeded(hr) && fchmod(fd, mode) != 0) hr = ErrnoFault("cannot set the file's mode");
  if (Failed(hr)) {
    unlink(temp.c_str());
    return hr;
  }
  pending_bytes_ += bytes.size();
  pending_.push_back(std::move(entry));
  return S_OK;
}

HRESULT GroupCommit::Commit(std::filesystem::path* failed) {
  std::vector<int> fds;
  for (const Temporary& entry : pending_) fds.push_back(entry.file.fd());
  const std::vector<int> errors = FlushAll(fds);
  HRESULT hr = S_OK;
  std::set<std::filesystem::path> folders;
  size_t done = 0;
  for (; done < pending_.size(); ++done) {
    const Temporary& entry = pending_[done];
    if (errors[done] != 0) {
      errno = errors[done];
      hr = ErrnoFault("cannot flush the file to the disk");
      break;
    }
    if (rename(entry.temp.c_str(), entry.target.c_str()) != 0) {
      hr = ErrnoFault("cannot put the file in place");
      break;
    }
    folders.insert(FolderOf(entry.target));
  }
  if (Failed(hr) && failed) *failed = pending_[done].target;
  // The renames reach the disk with their folders. Until then a power cut
  // leaves the old file, which is as whole as the new one: a failure here
  // is not the file's.
  for (const std::filesystem::path& folder : folders) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) continue;
    (void)fsync(fd);
    close(fd);
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(done));
  Abandon();
  return hr;
}

GroupCommit::Prepared::Prepared(Prepared&& other) noexcept
    : target(std::move(other.target)),
      temp(std::exchange(other.temp, {})),
      file(std::move(other.file)),
      size(other.size) {}

GroupCommit::Prepared& GroupCommit::Prepared::operator=(Prepared&& other) noexcept {
  if (this != &other) {
    if (!temp.empty()) unlink(temp.c_str());
    target = std::move(other.target);
    temp = std::exchange(other.temp, {});
    file = std::move(other.file);
    size = other.size;
  }
  return *this;
}

GroupCommit::Prepared::~Prepared() {
  if (!temp.empty()) unlink(temp.c_str());  // our own temporary, by its exact name
}

HRESULT GroupCommit::Prepare(const std::filesystem::path& path,
                             const std::function<HRESULT(File&)>& fill, Prepared* out) {
  const std::filesystem::path target = ReplacedFile(path);
  struct stat original;
  if (stat(target.c_str(), &original) != 0) return ErrnoFault("cannot look up " + target.string());
  if (original.st_nlink > 1) {
    return Fault(STG_E_ACCESSDENIED, "the file has " + std::to_string(original.st_nlink) +
                                         " hard links, which replacing it would split");
  }
  Prepared prepared;
  std::string temp;
  HRESULT hr = CreateTemporary(FolderOf(target), &temp, &prepared.file);
  if (Failed(hr)) return hr;
  const int fd = prepared.file.fd();
  hr = fill(prepared.file);
  // Owner and group first: a change of owner may clear the set-id bits
  // that the mode then restores.
  if (Succeeded(hr) && fchown(fd, original.st_uid, original.st_gid) != 0) {
    hr = Fault(STG_E_ACCESSDENIED,
               "cannot keep the file's owner and group: " + std::string(std::strerror(errno)));
  }
  if (Succeeded(hr) && fchmod(fd, original.st_mode & 07777) != 0) {
    hr = ErrnoFault("cannot set the file's mode");
  }
  struct stat written;
  if (Succeeded(hr) && fstat(fd, &written) != 0) hr = ErrnoFault("cannot measure the new file");
  if (Failed(hr)) {
    unlink(temp.c_str());
    return hr;
  }
  prepared.target = target;
  prepared.temp = std::move(temp);
  prepared.size = static_cast<uint64_t>(written.st_size);
  *out = std::move(prepared);
  return S_OK;
}

void GroupCommit::Add(Prepared prepared) {
  pending_bytes_ += prepared.size;
  pending_.push_back({std::move(prepared.target), std::exchange(prepared.temp, {}),
                      std::move(prepared.file)});
}

void GroupCommit::Abandon() {
  for (const Temporary& entry : pending_) unlink(entry.temp.c_str());
  pending_.clear();
  pending_bytes_ = 0;
}

}  // namespace cfb::os
