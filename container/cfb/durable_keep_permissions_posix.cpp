// What a rewrite's temporary takes over from the file it replaces: owner,
// group, mode, the access control list and every extended attribute. An
// ACL travels as its extended attribute (system.posix_acl_access), which
// keeps its mask: set after the mode, it gives the group bits back the
// mask, as the old file had them, instead of widening the owning group's
// own entry the way a mode set last would.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "container/cfb/durable_steps.h"
#include "container/cfb/fault.h"

namespace cfb::durable {

using os::File;
using os::FileIdentity;
using os::FromErrno;
using os::IdentityAt;
using os::IdentityOf;
using os::ReadAt;
namespace {

HRESULT NotKept(const std::string& what) {
  return Fault(STG_E_CANTSAVE, "cannot keep " + what + ": " + std::strerror(errno));
}

// Calls get(buffer, size) until the buffer holds the whole answer; false
// with errno on a failure. The system caps names and values at 64 KB.
template <typename Get>
bool ReadSized(Get get, std::string* out) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    const ssize_t size = get(nullptr, 0);
    if (size < 0) return false;
    out->resize(static_cast<size_t>(size));
    if (size == 0) return true;
    const ssize_t got = get(out->data(), out->size());
    if (got >= 0) {
      out->resize(static_cast<size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;  // grown meanwhile: asked again
  }
  errno = ERANGE;
  return false;
}

// The names in a list of zero-terminated names.
std::vector<std::string> Names(const std::string& list) {
  std::vector<std::string> names;
  for (size_t at = 0; at < list.size();) {
    const size_t end = list.find('\0', at);
    names.push_back(list.substr(at, end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return names;
}

// A file system without extended attributes has none to keep.
bool Unsupported(int error) { return error == ENOTSUP || error == ENOSYS; }

}  // namespace

HRESULT KeepPermissions(const File& temp, const std::filesystem::path& target,
                        const FileIdentity& expected) {
  const int fd = temp.fd();
  const char* name = target.c_str();
  struct stat original;
  if (lstat(name, &original) != 0) {
    return Fault(STG_E_NOTCURRENT, "the file is gone: " + std::string(std::strerror(errno)));
  }
  std::string list;
  if (!ReadSized([&](char* b, size_t n) { return llistxattr(name, b, n); }, &list)) {
    if (!Unsupported(errno)) return NotKept("the list of the file's extended attributes");
    list.clear();
  }
  const std::vector<std::string> keys = Names(list);
  std::vector<std::pair<std::string, std::string>> values;
  for (const std::string& key : keys) {
    std::string value;
    if (!ReadSized([&](char* b, size_t n) { return lgetxattr(name, key.c_str(), b, n); }, &value)) {
      if (errno == ENODATA) continue;  // removed meanwhile: the check below sees the change
      return NotKept("the extended attribute " + key);
    }
    values.emplace_back(key, std::move(value));
  }
  // Everything above describes the file expected, or the rewrite stops here.
  FileIdentity now;
  if (const HRESULT hr = IdentityAt(target, &now); Failed(hr)) return hr;
  if (!now.SameFile(expected) || now.size != expected.size ||
      now.modified_ns != expected.modified_ns || !S_ISREG(original.st_mode) ||
      original.st_ino != now.inode) {
    return Fault(STG_E_NOTCURRENT, "the file was changed by another program since it was read");
  }

  // Owner and group first: a change of owner clears the set-id bits and
  // file capabilities that the mode and the attributes then restore.
  if (fchown(fd, original.st_uid, original.st_gid) != 0) {
    return NotKept("the file's owner and group");
  }
  // What the temporary got from its folder and the old file lacks goes (an
  // ACL inherited from the folder's default ACL, say).
  std::string own_list;
  if (!ReadSized([&](char* b, size_t n) { return flistxattr(fd, b, n); }, &own_list)) {
    if (!Unsupported(errno)) return NotKept("the new file's extended attributes");
    own_list.clear();
  }
  for (const std::string& key : Names(own_list)) {
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
    if (fremovexattr(fd, key.c_str()) != 0 && errno != ENODATA) {
      return NotKept("the file without the extended attribute " + key + " it never had");
    }
  }
  if (fchmod(fd, original.st_mode & 07777) != 0) return NotKept("the file's mode");
  for (const auto& [key, value] : values) {
    std::string present;
    const char* attribute = key.c_str();  // clang takes no structured binding into a lambda
    if (ReadSized([&](char* b, size_t n) { return fgetxattr(fd, attribute, b, n); }, &present) &&
        present == value) {
      continue;  // already so (a security label the folder gives every file)
    }
    if (fsetxattr(fd, key.c_str(), value.data(), value.size(), 0) != 0) {
      return NotKept("the extended attribute " + key);
    }
  }
  struct stat now_info;
  if (fstat(fd, &now_info) != 0) return NotKept("the file's mode");
  if ((now_info.st_mode & 07777) != (original.st_mode & 07777) ||
      now_info.st_uid != original.st_uid || now_info.st_gid != original.st_gid) {
    errno = EPERM;
    return NotKept("the file's mode exactly");
  }
  return S_OK;
}

}  // namespace cfb::durable
