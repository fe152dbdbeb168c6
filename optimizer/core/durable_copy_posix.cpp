/*
 * Puts copies and log lines on the disk before reporting success, and answers questions about
 * links. A copy is read into a locked temporary by Fill, flushed, landed under its name, and then
 * its folders are flushed; this order keeps a half-written copy from standing under the final
 * name. The log append works on plain descriptors held by Fd instead of the engine. Both return
 * failures as text, empty for success.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "container/cfb/durable.h"
#include "container/cfb/os.h"
#include "optimizer/core/durable_copy.h"

namespace ostrina {
namespace {

namespace fs = std::filesystem;

// Reads errno, so it must be called right after the failing system call, before anything else can
// change errno.
std::string Why(const std::string& what) { return what + ": " + std::strerror(errno); }
std::string Why(const std::string& what, const cfb::HRESULT& hr) {
  const std::string detail = cfb::FailureDetail(hr);
  return what + ": " + (detail.empty() ? cfb::StatusText(hr) : detail);
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  // The swap hands the old descriptor to the expiring temporary, whose destructor closes it.
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

std::string SyncFolder(const fs::path& folder) {
  if (const cfb::HRESULT hr = cfb::durable::FlushFolder(folder); cfb::Failed(hr)) {
    return Why("cannot flush " + folder.string(), hr);
  }
  return "";
}

// Copies from's bytes into the temporary, which gets the mode given.
std::string Fill(const cfb::os::File& in, const fs::path& from, cfb::durable::Temporary& out,
                 mode_t mode) {
  // With full reads, 150000 bytes come as 65536, 65536 and 18928, then a read of 0 ends the loop.
  // The offset grows by what was read, so a short read leaves no gap.
  std::vector<char> buffer(1 << 16);
  for (uint64_t offset = 0;;) {
    size_t got = 0;
    if (const cfb::HRESULT hr = cfb::os::ReadAt(in, offset, buffer.data(), buffer.size(), &got);
        cfb::Failed(hr)) {
      return Why("cannot read " + from.string(), hr);
    }
    if (got == 0) break;
    if (const cfb::HRESULT hr = cfb::os::WriteAt(out.file(), offset, buffer.data(), got);
        cfb::Failed(hr)) {
      return Why("cannot write " + out.name(), hr);
    }
    offset += got;
  }
  // Set after the last write, since writing may clear set-user-ID bits, and before the caller's
  // flush. fchmod also ignores the umask.
  if (::fchmod(out.file().fd(), mode) != 0) return Why("cannot write " + out.name());
  return "";
}

}  // namespace

std::string CopyNoReplace(const fs::path& from, const fs::path& to) {
  std::error_code error;
  // The folders that are made here are flushed too, up to one that existed.
  fs::path existing = to.parent_path();
  // Must run before the folders are made, or new ones could not be told from old. For /b/c/d/r.ert
  // with only /b present, existing ends as /b.
  while (!existing.empty() && !fs::exists(existing) && existing != existing.parent_path()) {
    existing = existing.parent_path();
  }
  fs::create_directories(to.parent_path(), error);
  if (error) return "cannot create " + to.parent_path().string() + ": " + error.message();
  // A dangling link counts as existing too, since it is not followed. This check only spares the
  // copying; a file made later is caught by LandAsNew.
  if (fs::exists(fs::symlink_status(to))) return kExists;
  cfb::os::File in;
  if (const cfb::HRESULT hr = cfb::os::OpenForReading(from, &in); cfb::Failed(hr)) {
    return Why("cannot read " + from.string(), hr);
  }
  struct stat info;
  const mode_t mode = ::fstat(in.fd(), &info) == 0 ? (info.st_mode & 07777) : 0600;
  // The engine's temporary: locked while this run lives, so that a later
  // run's clean-up takes it only once this one was killed; no ".ert" in its
  // name, so that a search for reports running meanwhile never takes it.
  cfb::durable::Temporary out;
  const fs::path folder = cfb::durable::FolderOf(to);
  if (const cfb::HRESULT hr = cfb::durable::Temporary::Create(folder, &out); cfb::Failed(hr)) {
    return Why("cannot create a file in " + folder.string(), hr);
  }
  if (std::string why = Fill(in, from, out, mode); !why.empty()) return why;
  if (const cfb::HRESULT hr = out.Flush(); cfb::Failed(hr)) {
    return Why("cannot write " + out.name(), hr);
  }
  // A backup is never replaced.
  if (const cfb::HRESULT hr = out.LandAsNew(to); cfb::Failed(hr)) {
    return hr == cfb::STG_E_FILEALREADYEXISTS ? std::string(kExists)
                                              : Why("cannot create " + to.string(), hr);
  }
  // Goes outwards and includes existing, which holds the entry of the first new folder: in the
  // example above /b/c/d, /b/c, then /b.
  for (fs::path at = to.parent_path();; at = at.parent_path()) {
    if (std::string why = SyncFolder(at); !why.empty()) return why;
    if (at == existing || at.empty() || at == at.parent_path()) break;
  }
  return "";
}

std::string AppendDurably(const fs::path& file, const std::string& line) {
  // Never through a link, and never waiting on a FIFO without a reader.
  constexpr int kFlags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  Fd fd(::open(file.c_str(), kFlags));
  bool created = false;
  if (fd.get() < 0 && errno == ENOENT) {
    // With O_EXCL just one of several runs creating the log sees created as true; a loser opens
    // the winner's file.
    fd = Fd(::open(file.c_str(), kFlags | O_CREAT | O_EXCL, 0644));
    created = fd.get() >= 0;
    if (!created && errno == EEXIST) fd = Fd(::open(file.c_str(), kFlags));  // made meanwhile
  }
  if (fd.get() < 0) return Why("cannot open " + file.string());
  struct stat info;
  // O_NONBLOCK still lets a FIFO that has a reader open, so the type is checked on the open
  // descriptor.
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return "cannot write " + file.string() + ": not a regular file";
  }
  const std::string text = line + "\n";
  for (size_t done = 0; done < text.size();) {
    const ssize_t put = ::write(fd.get(), text.data() + done, text.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return Why("cannot write " + file.string());
    done += static_cast<size_t>(put);
  }
  if (::fsync(fd.get()) != 0) return Why("cannot flush " + file.string());
  // A new log is on the disk only with its folder's entry.
  return created ? SyncFolder(file.parent_path()) : "";
}

void RemoveKilledRunsCopies(const fs::path& folder) {
  cfb::durable::RemoveStale(folder);
  DIR* listing = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!listing) return;
  constexpr std::string_view kOldPrefix = ".~copy-";  // + mkstemp's six letters
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name.size() != kOldPrefix.size() + 6 || !name.starts_with(kOldPrefix)) continue;
    const fs::path path = folder / std::string(name);
    // Opened just to examine the entry: a link, a FIFO or another user's file stays.
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info;
    if (fd.get() >= 0 && ::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) &&
        info.st_uid == ::geteuid()) {
      (void)::unlink(path.c_str());
    }
  }
  ::closedir(listing);
}

bool IsLink(const fs::path& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

fs::path FinalTarget(const fs::path& path) {
  std::error_code error;
  // canonical needs the whole path to exist, so a dangling link gives the empty path.
  fs::path target = fs::canonical(path, error);
  return error ? fs::path() : target;
}

}  // namespace ostrina
