/*
 * Copies files and appends log lines through POSIX calls, flushing them before success is
 * reported. Both kinds of copy first write a complete temporary file beside the target, then give
 * it the target's name: link() where an existing file must stay, rename() where it is to be
 * replaced. The folder is flushed last, because the new name is an entry in it. Failures come back
 * as text, and an empty string means success.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "tools/ertkit/durable_copy.h"

namespace ertkit {
namespace {

namespace fs = std::filesystem;

// Reads errno, so it has to run before any cleanup call that could overwrite it.
std::string Why(const std::string& what) { return what + ": " + std::strerror(errno); }

// Owns one descriptor and closes it at the end of the scope; a negative value from a failed open
// is left alone. Copying is forbidden because two owners would close the same number twice,
// perhaps after it was given to another file.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Gives up ownership, so the caller can close the descriptor itself and see the result.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

std::string SyncFolder(const fs::path& folder) {
  // A bare file name has an empty parent path, which means the current folder.
  Fd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY));
  if (dir.get() < 0 || ::fsync(dir.get()) != 0) return Why("cannot flush " + folder.string());
  return "";
}

// Writes from's bytes into a new temporary file beside `to`; gives its path
// through *temporary, or the failure.
std::string WriteTemporary(const fs::path& from, const fs::path& to, std::string* temporary,
                           mode_t mode) {
  // Never waits on a pipe that took the file's place; only a regular file is copied.
  Fd in(::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (in.get() < 0) return Why("cannot read " + from.string());
  struct stat kind;
  // Asks about the open descriptor, not the path, so the answer holds for the very file that is
  // read below.
  if (::fstat(in.get(), &kind) != 0 || !S_ISREG(kind.st_mode)) {
    return "cannot read " + from.string() + ": not a regular file";
  }
  // No ".ert" in the name: a search for reports running meanwhile never takes it.
  std::string name = (to.parent_path() / ".~copy-XXXXXX").string();
  // mkstemp writes the chosen name over the X's, so from here on `name` is the real path. The file
  // lies in the target's folder because link() and rename() cannot cross file systems.
  Fd out(::mkstemp(name.data()));
  if (out.get() < 0) return Why("cannot create a file in " + to.parent_path().string());
  // The message is built before unlink, which may change errno.
  auto fail = [&](const std::string& what) {
    const std::string why = Why(what);
    ::unlink(name.c_str());
    return why;
  };
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(in.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail("cannot read " + from.string());
    if (got == 0) break;
    // write() may take fewer bytes than offered: if 40000 of 65536 are taken, the next round
    // offers the other 25536 from offset 40000.
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(out.get(), buffer + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return fail("cannot write " + name);
      done += put;
    }
  }
  // The mode is set before the flush so that it is flushed with the data. close() can still report
  // a write error, so its result is checked; Release keeps the destructor from closing again.
  if (::fchmod(out.get(), mode) != 0 || ::fsync(out.get()) != 0 || ::close(out.Release()) != 0) {
    return fail("cannot write " + name);
  }
  *temporary = name;
  // The temporary file now belongs to the caller, who has to rename or unlink it.
  return "";
}

}  // namespace

std::string CopyNoReplace(const fs::path& from, const fs::path& to) {
  std::error_code error;
  // The folders that are made here are flushed too, up to one that existed.
  fs::path existing = to.parent_path();
  // Has to run before the folders are created, as afterwards all of them exist. For /a/b/c/f with
  // only /a present, `existing` becomes /a.
  while (!existing.empty() && !fs::exists(existing) && existing != existing.parent_path()) {
    existing = existing.parent_path();
  }
  fs::create_directories(to.parent_path(), error);
  if (error) return "cannot create " + to.parent_path().string() + ": " + error.message();
  // Looks at the name itself without following a link, so even a dangling symbolic link counts as
  // existing. This only saves a useless copy; link() below makes the decision.
  if (fs::exists(fs::symlink_status(to))) return kExists;
  struct stat info;
  // Keeps the permission bits and drops the file type; if the source cannot be examined, the
  // owner-only mode is used.
  const mode_t mode = ::stat(from.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0600;
  std::string temporary;
  if (std::string why = WriteTemporary(from, to, &temporary, mode); !why.empty()) return why;
  // link() refuses an existing name: a backup is never replaced.
  const int linked = ::link(temporary.c_str(), to.c_str());
  // Saved because the unlink that follows may change errno. The temporary name goes in either
  // case: after a successful link the data lives on under `to`.
  const int link_error = errno;
  ::unlink(temporary.c_str());
  if (linked != 0) {
    errno = link_error;
    return link_error == EEXIST ? std::string(kExists) : Why("cannot create " + to.string());
  }
  // With /a/b/c/f and only /a present before, this flushes c, b and then /a, which received the
  // entry for b.
  for (fs::path folder = to.parent_path();; folder = folder.parent_path()) {
    if (std::string why = SyncFolder(folder); !why.empty()) return why;
    if (folder == existing || folder.empty() || folder == folder.parent_path()) break;
  }
  return "";
}

std::string ReplaceByCopy(const fs::path& from, const fs::path& link_or_file) {
  // A symbolic link stays a link: the file it names is replaced.
  std::error_code error;
  // The whole chain of links is resolved, so the temporary file is made beside the real file and
  // the rename hits that file, not the link.
  const fs::path to =
      fs::is_symlink(link_or_file, error) ? fs::canonical(link_or_file, error) : link_or_file;
  if (error) return "cannot follow " + link_or_file.string() + ": " + error.message();
  struct stat info;
  // The target has to exist already, since its mode and owner are taken over.
  if (::stat(to.c_str(), &info) != 0) return Why("cannot look at " + to.string());
  std::string temporary;
  if (std::string why = WriteTemporary(from, to, &temporary, info.st_mode & 07777); !why.empty()) {
    return why;
  }
  // Giving a file to another owner generally needs root, so other users skip this step and the new
  // file is their own.
  if (::geteuid() == 0 && ::chown(temporary.c_str(), info.st_uid, info.st_gid) != 0) {
    const std::string why = Why("cannot keep the owner of " + to.string());
    ::unlink(temporary.c_str());
    return why;
  }
  // The switch is atomic: whoever opens the name gets either the old content or the complete new
  // one.
  if (::rename(temporary.c_str(), to.c_str()) != 0) {
    const std::string why = Why("cannot replace " + to.string());
    ::unlink(temporary.c_str());
    return why;
  }
  return SyncFolder(to.parent_path());
}

std::string AppendDurably(const fs::path& file, const std::string& line) {
  // With O_APPEND each write lands at the current end of the file, even if another process has
  // added to it meanwhile.
  Fd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644));
  if (fd.get() < 0) return Why("cannot open " + file.string());
  const std::string text = line + "\n";
  for (size_t done = 0; done < text.size();) {
    const ssize_t put = ::write(fd.get(), text.data() + done, text.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return Why("cannot write " + file.string());
    done += static_cast<size_t>(put);
  }
  if (::fsync(fd.get()) != 0) return Why("cannot flush " + file.string());
  return "";
}

}  // namespace ertkit
