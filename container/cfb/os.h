// The few operating-system calls of the library and of the programs over
// it: positioned reads and writes, what a file is, the atomic replacement of
// a file, share-mode locks and the permission checks (private_folder.h adds
// a locked folder of one run). Everything else is portable C++.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "container/cfb/cfb.h"

namespace cfb::os {

// An open file descriptor, closed on destruction; or a file that lives in a
// block of memory of this process (OnMemory), which ReadAt, WriteAt and
// FileSize serve the same way.
class File {
 public:
  File() = default;
  explicit File(int fd) : fd_(fd) {}
  File(File&& other) noexcept : fd_(other.fd_), memory_(std::move(other.memory_)) {
    other.fd_ = -1;
  }
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  static File OnMemory(std::shared_ptr<std::string> bytes);

  bool IsOpen() const { return fd_ >= 0 || memory_ != nullptr; }
  int fd() const { return fd_; }
  const std::shared_ptr<std::string>& memory() const { return memory_; }

 private:
  int fd_ = -1;
  std::shared_ptr<std::string> memory_;
};

// The memory side of ReadAt, WriteAt and FileSize (os_memory.cpp).
HRESULT MemoryReadAt(const std::string& bytes, uint64_t offset, void* buffer, size_t count,
                     size_t* got);
HRESULT MemoryWriteAt(std::string& bytes, uint64_t offset, const void* buffer, size_t count);

// The status of a failed system call's errno (ENOENT: STG_E_FILENOTFOUND,
// EACCES: STG_E_ACCESSDENIED, ENOSPC: STG_E_MEDIUMFULL, ...), else otherwise.
HRESULT FromErrno(int error, HRESULT otherwise);

#if !defined(_WIN32)
// The permission bits a file made now gets from the process's umask (0666
// less the mask), read without setting the umask: it is the whole
// process's, and a thread that set it to 0 for a moment would give another
// thread's new file every permission.
unsigned NewFileMode();
#endif

// Opens for reading: S_OK, STG_E_FILENOTFOUND, STG_E_ACCESSDENIED or
// STG_E_READFAULT.
HRESULT OpenForReading(const std::filesystem::path& path, File* out);
HRESULT FileSize(const File& file, uint64_t* size);
// Reads up to count bytes at offset; *got is less only at the end of the file.
HRESULT ReadAt(const File& file, uint64_t offset, void* buffer, size_t count, size_t* got);
HRESULT WriteAt(const File& file, uint64_t offset, const void* buffer, size_t count);
// Whether two open files hold the same bytes over their first `size` bytes
// (a read failure counts as a difference).
bool SameBytes(const File& a, const File& b, uint64_t size);

// STG_E_ACCESSDENIED when the file carries no write permission bit or the
// user may not write it or its folder (root included: the bits decide).
HRESULT CheckWritable(const std::filesystem::path& path);
// STG_E_PATHNOTFOUND when the folder of path does not exist,
// STG_E_ACCESSDENIED when a file cannot be created in it.
HRESULT CheckFolderWritable(const std::filesystem::path& path);

// Which file a name led to when its content was read, and whether it still
// holds that content: a rewrite lands only over the very file it read, never
// over another program's save made meanwhile (a new file under the name).
struct FileIdentity {
  bool exists = false;  // false: no file had the name
  uint64_t device = 0;  // Windows: the volume's serial number
  uint64_t inode = 0;   // Windows: the file index
  uint64_t size = 0;
  int64_t modified_ns = 0;  // the last write
  int64_t changed_ns = 0;   // the last change of content or attributes (POSIX only)

  bool operator==(const FileIdentity&) const = default;
  bool SameFile(const FileIdentity& other) const {
    return exists && other.exists && device == other.device && inode == other.inode;
  }
};
// The identity of an open file (of the descriptor its content is read from).
HRESULT IdentityOf(const File& file, FileIdentity* out);
// The identity of what the name itself is now (a symbolic link is not
// followed); exists = false when there is nothing of that name.
HRESULT IdentityAt(const std::filesystem::path& path, FileIdentity* out);
#if !defined(_WIN32)
// The identity of a file as fstat, stat or fstatat describes it (what
// IdentityOf and IdentityAt give).
FileIdentity Identity(const struct stat& info);
#endif

// Writes a whole new content for path through the durable-replace engine
// (durable.h, links followed): fill() writes into a temporary file in the
// same folder, which is then flushed to disk and renamed over path, and the
// folder is flushed after it. The original's owner, group and permission
// bits are kept; a symbolic link stays a link and its target is replaced, in
// the target's own folder. A file with more than one hard link is refused
// (STG_E_ACCESSDENIED): a rename would split it. On any failure the
// temporary is removed and path is untouched. flush = false skips the
// flushes to disk (the rename stays atomic, only its durability waits for
// the system).
//
// The new content lands only over the file that path named when the call
// began (or no file, when none did); when another program has put a file of
// its own there meanwhile, or changed it, the call fails with
// STG_E_NOTCURRENT and leaves that program's file in place. Every
// permission of the old file stays: owner, group, mode, access control list
// and every extended attribute go to the new one (Windows: ReplaceFileW
// keeps the security descriptor and the attributes); when one of them
// cannot be kept (the user may not give that group, a security label the
// system does not let us set) the call fails with STG_E_CANTSAVE and path
// is untouched.
HRESULT ReplaceFile(const std::filesystem::path& path, const std::function<HRESULT(File&)>& fill,
                    bool flush = true);
// The same over the file `expected` names (taken from the open file its
// content was read from, or exists = false for a new file); *landed, when
// given, receives the identity of the new file in place.
HRESULT ReplaceFile(const std::filesystem::path& path, const FileIdentity& expected,
                    const std::function<HRESULT(File&)>& fill, bool flush,
                    FileIdentity* landed = nullptr);
// The file a rewrite of path replaces: path itself, or for a symbolic link
// the file it points to, so that the link stays and the target keeps its
// folder.
std::filesystem::path ReplacedFile(const std::filesystem::path& path);

// What a file is, as a caller asks before it touches the file.
struct FileFacts {
  bool regular = false;  // a regular file: no folder, pipe, device or socket
  uint64_t size = 0;
  uint64_t links = 1;  // its hard links
};
// The file that path names, a symbolic link followed: STG_E_FILENOTFOUND
// when no file has that name, another failure when it cannot be looked up;
// the detail gives the system's words.
HRESULT Inspect(const std::filesystem::path& path, FileFacts* out);
HRESULT Inspect(const File& file, FileFacts* out);

// Why the user may not rewrite the file at path, the first of these found in
// this order; kNone when none is (the refusal came from elsewhere).
enum class Denial {
  kNone,
  kUnreadable,         // the user may not read the file
  kReadOnly,           // the file carries no write permission bit (read-only attribute)
  kFileNotWritable,    // write bits set, but not for this user
  kFolderNotWritable,  // the folder that holds the file (a link's target) is not writable
};
Denial WhyDenied(const std::filesystem::path& path);

// Whether an entry of a folder is a link to a folder elsewhere, which a
// search must not follow (a link loop would never end): a symbolic link to a
// folder; on Windows also a junction or any other reparse point on a folder,
// which the standard library takes for a plain folder.
bool IsFolderLink(const std::filesystem::directory_entry& entry);

// For tests: while hr is a failure, every write of file content fails with
// it (STG_E_MEDIUMFULL: a full disk); S_OK ends that.
void InjectWriteFailure(HRESULT hr);
HRESULT InjectedWriteFailure();

// Share-mode locks between opens of one file, in this process or another
// (open-file-description locks on bytes past any real content).
enum class Access { kRead, kReadWrite };
enum class Share { kDenyNone, kDenyWrite, kDenyAll };
class ShareLock {
 public:
  ShareLock() = default;
  // STG_E_SHAREVIOLATION when another open's share mode forbids this one, or
  // this one's forbids an open that exists.
  HRESULT Acquire(const std::filesystem::path& path, Access access, Share share);
  void Release() { file_ = File(); }

 private:
  File file_;
};

}  // namespace cfb::os
