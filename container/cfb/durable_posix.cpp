#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/statfs.h>
#include <sys/utsname.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <utility>

#include "container/cfb/durable.h"
#include "container/cfb/durable_flush_each.h"
#include "container/cfb/durable_steps.h"
#include "container/cfb/fault.h"
#include "container/cfb/temporary_file.h"

namespace cfb::durable {
namespace {

HRESULT ErrnoFault(int error, const std::string& what) {
  HRESULT hr = os::FromErrno(error, STG_E_WRITEFAULT);
  if (error == ENOENT || error == ENOTDIR) hr = STG_E_PATHNOTFOUND;
  return Fault(hr, what + ": " + std::strerror(error));
}

}  // namespace

HRESULT Resolve(const std::filesystem::path& name, Links links, const FileIdentity* expected,
                Target* out) {
  Target target;
  target.path = links == Links::kFollow ? os::ReplacedFile(name) : name;
  struct stat info;
  // kFollow: a link that leads nowhere is replaced by the new file, as a
  // plain rename would; kReplaceName: the name itself, whatever it is.
  const int looked = links == Links::kFollow ? stat(target.path.c_str(), &info)
                                             : lstat(target.path.c_str(), &info);
  if (looked == 0) {
    if (S_ISDIR(info.st_mode)) return Fault(STG_E_ACCESSDENIED, "a folder has that name");
    // What permissions the new file takes: kFollow those of whatever the
    // name leads to (KeepPermissions refuses what is no regular file),
    // kReplaceName only a regular file's (a link's are not the file's).
    target.existing = links == Links::kFollow || S_ISREG(info.st_mode);
    if (links == Links::kFollow && target.existing && info.st_nlink > 1) {
      return Fault(STG_E_ACCESSDENIED, "the file has " + std::to_string(info.st_nlink) +
                                           " hard links, which replacing it would split");
    }
  }
  if (expected) {
    target.expected = *expected;
  } else if (const HRESULT hr = os::IdentityAt(target.path, &target.expected); Failed(hr)) {
    return hr;
  }
  *out = std::move(target);
  return S_OK;
}

Temporary::Temporary(Temporary&& other) noexcept
    : name_(std::exchange(other.name_, {})),
      file_(std::move(other.file_)),
      folder_(std::exchange(other.folder_, -1)) {}

Temporary& Temporary::operator=(Temporary&& other) noexcept {
  if (this != &other) {
    Discard();
    name_ = std::exchange(other.name_, {});
    file_ = std::move(other.file_);
    folder_ = std::exchange(other.folder_, -1);
  }
  return *this;
}

Temporary::~Temporary() { Discard(); }

void Temporary::Discard() {
  // Ours, by the exact name it was made under.
  if (!name_.empty()) (void)unlinkat(folder_ >= 0 ? folder_ : AT_FDCWD, name_.c_str(), 0);
  name_.clear();
  file_ = File();
  if (folder_ >= 0) close(folder_);
  folder_ = -1;
}

HRESULT Temporary::Create(const std::filesystem::path& folder, Temporary* out) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string name =
        (folder / (std::string(kTemporaryPrefix) + "XXXXXX" + std::string(kTemporarySuffix)))
            .string();
    const int fd = mkstemps(name.data(), static_cast<int>(kTemporarySuffix.size()));
    if (fd < 0) {
      const int error = errno;
      return ErrnoFault(error, "cannot create a temporary file in " + folder.string());
    }
    Temporary temp;
    temp.name_ = std::move(name);
    temp.file_ = File(fd);
    struct stat info;
    // A remover racing the creation may unlink it before the lock is taken:
    // then it is made again.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &info) == 0 && info.st_nlink > 0) {
      *out = std::move(temp);
      return S_OK;
    }
    temp.name_.clear();  // not ours any more: another remover's
  }
  return Fault(STG_E_WRITEFAULT, "cannot hold a temporary file in " + folder.string());
}

HRESULT Temporary::CreateAt(int folder, Temporary* out) {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
  Temporary temp;
  temp.folder_ = fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (temp.folder_ < 0) return ErrnoFault(errno, "cannot hold the folder of a temporary file");
  for (int attempt = 0; attempt < 64; ++attempt) {
    std::string name(kTemporaryPrefix);
    for (int i = 0; i < 6; ++i) name += kLetters[pick(random)];
    name += kTemporarySuffix;
    const int fd = openat(temp.folder_, name.c_str(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return ErrnoFault(errno, "cannot create a temporary file");
    }
    temp.file_ = File(fd);
    struct stat info;
    // As in Create: a remover racing the creation may take it first.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &info) == 0 && info.st_nlink > 0) {
      temp.name_ = std::move(name);
      *out = std::move(temp);
      return S_OK;
    }
  }
  return Fault(STG_E_WRITEFAULT, "cannot hold a temporary file");
}

HRESULT Temporary::TakePermissions(const Target& target) {
  if (target.existing) return KeepPermissions(file_, target.path, target.expected);
  if (fchmod(file_.fd(), static_cast<mode_t>(cfb::os::NewFileMode())) != 0) {
    return ErrnoFault(errno, "cannot set the file's mode");
  }
  return S_OK;
}

HRESULT Temporary::Flush() {
  if (fsync(file_.fd()) != 0) return ErrnoFault(errno, "cannot flush the file to the disk");
  return S_OK;
}

HRESULT Temporary::Land(const Target& target, FileIdentity* landed) {
  const HRESULT hr = LandOver(name_, file_, target.path, target.expected, landed);
  // Landed, the old file went under the temporary's name and was removed;
  // refused, the name holds what is left of the new content.
  if (Succeeded(hr)) {
    name_.clear();
  } else {
    (void)unlink(name_.c_str());
    name_.clear();
  }
  return hr;
}

HRESULT Temporary::LandAt(const std::string& name, const FileIdentity& expected,
                          FileIdentity* landed) {
  const HRESULT hr = LandOverAt(folder_, name_, file_, name, expected, landed);
  if (Failed(hr)) (void)unlinkat(folder_, name_.c_str(), 0);
  name_.clear();
  return hr;
}

HRESULT Temporary::LandAsNew(const std::filesystem::path& name) {
  // link() refuses an existing name: nothing there is ever replaced.
  const int linked = link(name_.c_str(), name.c_str());
  const int error = errno;
  (void)unlink(name_.c_str());
  name_.clear();
  if (linked == 0) return S_OK;
  if (error == EEXIST) return Fault(STG_E_FILEALREADYEXISTS, "the file exists");
  return ErrnoFault(error, "cannot create " + name.string());
}

namespace {

#if defined(__linux__)
// File systems whose syncfs writes every file's data and metadata and waits
// for the device's cache, as an fsync of each would, and reports a failed
// write back to the caller (Linux 5.8 on): ext2/3/4, XFS, Btrfs, and tmpfs,
// which has no disk. Elsewhere (FUSE, network file systems) a sync may not
// reach the server's disk: each file is flushed on its own.
bool SyncsWholly(int fd) {
  struct statfs info;
  if (fstatfs(fd, &info) != 0) return false;
  switch (static_cast<unsigned long>(info.f_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // XFS
    case 0x9123683E:  // Btrfs
    case 0x01021994:  // tmpfs
      return true;
    default:
      return false;
  }
}

bool KernelReportsSyncfsErrors() {
  static const bool reports = [] {
    struct utsname name;
    if (uname(&name) != 0) return false;
    int major = 0, minor = 0;
    if (std::sscanf(name.release, "%d.%d", &major, &minor) != 2) return false;
    return major > 5 || (major == 5 && minor >= 8);
  }();
  return reports;
}
#endif

}  // namespace

std::vector<HRESULT> FlushAll(std::span<Temporary* const> temporaries) {
  std::vector<HRESULT> results(temporaries.size(), S_OK);
  std::vector<size_t> each;
#if defined(__linux__)
  // Many temporaries of one file system: one syncfs for all of them. When it
  // returns, every file's data and metadata is on the disk, as after an
  // fsync of each; the renames that follow are then made durable by the
  // folders' flush. A power cut before that flush leaves every name its old
  // file (the renames were not on the disk) or, for a rename that reached it,
  // the new file whole. Its failure counts for every temporary on that file
  // system; a write of one file that failed in the background shows in that
  // file's own error state, which a wait on its pages reads (and which
  // costs nothing more: they are clean by then).
  std::map<dev_t, std::vector<size_t>> by_device;
  for (size_t i = 0; i < temporaries.size(); ++i) {
    struct stat info;
    if (temporaries.size() > 1 && KernelReportsSyncfsErrors() &&
        fstat(temporaries[i]->file().fd(), &info) == 0 &&
        SyncsWholly(temporaries[i]->file().fd())) {
      by_device[info.st_dev].push_back(i);
    } else {
      each.push_back(i);
    }
  }
  for (auto& [device, members] : by_device) {
    if (members.size() == 1) {
      each.push_back(members.front());
      continue;
    }
    const int synced = syncfs(temporaries[members.front()]->file().fd());
    const int error = errno;
    for (const size_t i : members) {
      const int fd = temporaries[i]->file().fd();
      if (synced != 0) {
        results[i] = ErrnoFault(error, "cannot flush the file system to the disk");
      } else if (sync_file_range(fd, 0, 0,
                                 SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                                     SYNC_FILE_RANGE_WAIT_AFTER) != 0) {
        results[i] = ErrnoFault(errno, "cannot flush the file to the disk");
      }
    }
  }
#else
  for (size_t i = 0; i < temporaries.size(); ++i) each.push_back(i);
#endif
  FlushEach(temporaries, results, each);
  return results;
}

HRESULT FlushFolder(const std::filesystem::path& folder) {
  const std::filesystem::path at = folder.empty() ? std::filesystem::path(".") : folder;
  const int fd = open(at.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return ErrnoFault(errno, "cannot open the folder " + at.string());
  const bool flushed = fsync(fd) == 0;
  const int error = errno;
  close(fd);
  return flushed ? S_OK : ErrnoFault(error, "cannot flush the folder " + at.string());
}

void FlushFolders(const std::set<std::filesystem::path>& folders) {
  for (const std::filesystem::path& folder : folders) (void)FlushFolder(folder);
}

void RemoveStale(const std::filesystem::path& folder) {
  const int fd =
      open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  RemoveStaleAt(fd);
  close(fd);
}

void RemoveStaleAt(int folder) {
  const int listing_fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing_fd < 0) return;
  DIR* listing = fdopendir(listing_fd);
  if (!listing) {
    close(listing_fd);
    return;
  }
  const uid_t me = geteuid();
  while (const dirent* entry = readdir(listing)) {
    const char* name = entry->d_name;
    if (!IsTemporaryName(name)) continue;
    const int fd = openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat opened, named;
    // Free of its lock only once its writer has ended; and still the file
    // of that name when it is removed.
    if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == me &&
        flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == opened.st_ino &&
        named.st_dev == opened.st_dev) {
      (void)unlinkat(folder, name, 0);
    }
    close(fd);
  }
  closedir(listing);
}

size_t OpenFileBudget() {
  // What a run opens besides its temporaries: its inputs, the files it
  // reads ahead, the folders it lists and flushes, the libraries' own.
  constexpr rlim_t kReserve = 64;
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1024;
  const rlim_t soft = limit.rlim_cur;
  const rlim_t left = soft > 2 * kReserve ? soft - kReserve : soft / 2;
  return static_cast<size_t>(std::clamp<rlim_t>(left / 2, 4, 4096));
}

}  // namespace cfb::durable
