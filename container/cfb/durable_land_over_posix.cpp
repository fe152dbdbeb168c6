// Putting a rewrite's temporary in place only over the very file the
// rewrite read. A plain rename would land over whatever the name holds by
// then: another program that saved meanwhile the way editors do (a
// temporary of its own renamed over the name) would lose that save. On
// Linux the temporary and the name are exchanged in one step
// (RENAME_EXCHANGE); what then sits under the temporary's name is the file
// that was replaced, and when it is not the file read, a second exchange
// gives the other program's file its name back.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "container/cfb/durable_steps.h"
#include "container/cfb/fault.h"

namespace cfb::durable {

using os::File;
using os::FileIdentity;
using os::FromErrno;
using os::IdentityOf;
namespace {

HRESULT Changed() {
  return Fault(STG_E_NOTCURRENT,
               "the file was changed by another program since it was read; its version stays");
}

HRESULT MoveFault(const std::string& what) {
  const int error = errno;
  HRESULT hr = FromErrno(error, STG_E_WRITEFAULT);
  if (error == ENOENT || error == ENOTDIR) hr = STG_E_PATHNOTFOUND;
  return Fault(hr, what + ": " + std::strerror(error));
}

// The content the rewrite read, still under the name: the same file, not
// written since. (The exchange itself sets the status-change time of both
// files, so only the checks before it compare that time.)
bool Unchanged(const FileIdentity& now, const FileIdentity& expected) {
  return now.SameFile(expected) && now.size == expected.size &&
         now.modified_ns == expected.modified_ns;
}

// Both moves of the kernel that this needs are missing on some file
// systems (and kernels before 3.15).
bool NotSupported(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

HRESULT Landed(const File& temp, FileIdentity* landed) {
  return landed ? IdentityOf(temp, landed) : S_OK;
}

// Whether the regular file at path holds exactly the bytes of ours: then
// the other writer has put there what this rewrite would (a second export
// of the same configuration, a second run over the same folder), and
// nothing is lost by leaving it.
bool SameContent(const File& ours, int folder, const std::string& name) {
  const int fd = openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  File theirs(fd);
  struct stat a, b;
  if (fstat(ours.fd(), &a) != 0 || fstat(fd, &b) != 0 || !S_ISREG(b.st_mode) ||
      a.st_size != b.st_size) {
    return false;
  }
  return os::SameBytes(ours, theirs, static_cast<uint64_t>(a.st_size));
}

// The name holds another writer's file: the rewrite fails, unless that
// file is already exactly its new content; the temporary then goes.
HRESULT Refused(int folder, const std::string& temp_path, const File& temp,
                const std::string& target, FileIdentity* landed) {
  if (!SameContent(temp, folder, target)) return Changed();
  (void)unlinkat(folder, temp_path.c_str(), 0);
  return landed ? IdentityIn(folder, target, landed) : S_OK;
}

}  // namespace

HRESULT LandOver(const std::string& temp_path, const File& temp,
                 const std::filesystem::path& target, const FileIdentity& expected,
                 FileIdentity* landed) {
  return LandOverAt(AT_FDCWD, temp_path, temp, target.string(), expected, landed);
}

HRESULT LandOverAt(int folder, const std::string& temp_path, const File& temp,
                   const std::string& target, const FileIdentity& expected, FileIdentity* landed) {
  const char* to = target.c_str();
  FileIdentity now;
  if (const HRESULT hr = IdentityIn(folder, target, &now); Failed(hr)) return hr;
  if (!(now == expected)) return Refused(folder, temp_path, temp, target, landed);
#if defined(RENAME_EXCHANGE) && defined(RENAME_NOREPLACE)
  if (!expected.exists) {
    // Into a free name only: a file another program made there meanwhile
    // stays.
    if (renameat2(folder, temp_path.c_str(), folder, to, RENAME_NOREPLACE) == 0) {
      return Landed(temp, landed);
    }
    if (errno == EEXIST) return Refused(folder, temp_path, temp, target, landed);
    if (!NotSupported(errno)) return MoveFault("cannot put the file in place");
  } else if (renameat2(folder, temp_path.c_str(), folder, to, RENAME_EXCHANGE) == 0) {
    FileIdentity replaced;
    if (Succeeded(IdentityIn(folder, temp_path, &replaced)) && Unchanged(replaced, expected)) {
      (void)unlinkat(folder, temp_path.c_str(), 0);  // the old file, now under the temporary's name
      return Landed(temp, landed);
    }
    // Another program's save, or a file changed since it was read: back
    // under its name. Should that program have saved once more over the
    // new content meanwhile, its newest save already holds the name, and
    // what came out is an older one of its own.
    FileIdentity ours, in_place;
    if (Succeeded(IdentityOf(temp, &ours)) && Succeeded(IdentityIn(folder, target, &in_place)) &&
        in_place.SameFile(ours) &&
        renameat2(folder, temp_path.c_str(), folder, to, RENAME_EXCHANGE) != 0) {
      // Cannot happen short of a broken file system: the two names were
      // just exchanged. The other file then replaces the new content.
      (void)renameat(folder, temp_path.c_str(), folder, to);
    }
    return Refused(folder, temp_path, temp, target, landed);
  } else if (errno == ENOENT) {
    // The file was removed meanwhile: it is not brought back.
    return Changed();
  } else if (!NotSupported(errno)) {
    return MoveFault("cannot put the file in place");
  }
#endif
  // No atomic exchange here: the name was checked just above, and the
  // rename follows at once. A save by another program in that short gap
  // is still overwritten; everywhere else it is kept.
  if (renameat(folder, temp_path.c_str(), folder, to) != 0)
    return MoveFault("cannot put the file in place");
  return Landed(temp, landed);
}

}  // namespace cfb::durable
