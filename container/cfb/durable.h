// The durable replacement of files: the one way the library and the programs
// over it put a new content under a name (the library's own rewrite, the
// export's and the optimizer's group commits, the backups of ertkit). Each
// new content goes into a locked temporary beside the file it replaces, is
// flushed to the disk, lands atomically and only over the file that was
// read, with that file's owner, group, mode, ACL and extended attributes,
// and the folder is flushed after it. A killed writer leaves at most a
// temporary, which RemoveStale takes away later.
//
// The pieces are steps rather than one call, so that a group of files can
// share its flushes: Resolve the target, Create a temporary, write into it,
// TakePermissions, Flush (or FlushAll for many), Land, FlushFolder.
// ReplaceFile (os.h) is the one-file sequence of these steps.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "container/cfb/os.h"

namespace cfb::durable {

using os::File;
using os::FileIdentity;

// What a caller does about a link in the target's place, one word each.
enum class Links {
  // A symbolic link stays and the file it leads to is replaced, in that
  // file's own folder; a file with several hard links is refused
  // (STG_E_ACCESSDENIED): a rename would split them. (ReplaceFile, the
  // optimizer's rewrites, restore.)
  kFollow,
  // The name itself gets the new file: a symbolic link there is replaced,
  // never written through to a file elsewhere, and a hard link of a file
  // there is split off. (The export into its folder.)
  kReplaceName,
};

// The file a new content lands on.
struct Target {
  std::filesystem::path path;  // the name that gets the new file
  FileIdentity expected;       // what it may land over; exists = false: a free name
  bool existing = false;       // a regular file is there: its permissions go over
};

// The target for name under links, to land over `expected` (nullptr: over
// what the name holds now). STG_E_ACCESSDENIED for a folder of that name,
// or (kFollow) for a file with several hard links.
HRESULT Resolve(const std::filesystem::path& name, Links links, const FileIdentity* expected,
                Target* out);

// A new file beside a target, under a name that only this engine gives
// (".cfb-" + random letters + ".tmp"), locked while it is open so that
// RemoveStale leaves it alone (POSIX: flock; Windows: open without
// sharing), and removed with this object unless it has landed.
class Temporary {
 public:
  Temporary() = default;
  Temporary(Temporary&& other) noexcept;
  Temporary& operator=(Temporary&& other) noexcept;
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;
  ~Temporary();

  // STG_E_PATHNOTFOUND when folder does not exist; STG_E_TOOMANYOPENFILES
  // when no descriptor is left.
  static HRESULT Create(const std::filesystem::path& folder, Temporary* out);
#ifndef _WIN32
  // The same in a folder open as `folder`, for callers that walk folders by
  // descriptor so as never to follow a link on the way: the temporary keeps
  // a descriptor of its own of that folder, and LandAt puts it under a name
  // there. (Create, TakePermissions and Land take paths.)
  static HRESULT CreateAt(int folder, Temporary* out);
#endif

  File& file() { return file_; }
  const File& file() const { return file_; }
  // The temporary's name as it was made: a path, or (CreateAt) a bare name
  // in its folder.
  const std::string& name() const { return name_; }
  bool IsOpen() const { return file_.IsOpen(); }

  // The permissions the new file gets: for an existing target, every one
  // of that file (POSIX: owner, group, mode, ACL, extended attributes;
  // Windows: the attributes a user sets, while ReplaceFileW in Land keeps
  // the security descriptor), or STG_E_CANTSAVE when one cannot be kept and
  // STG_E_NOTCURRENT when the target is no longer the file expected; for a
  // new file, what a new file gets (POSIX: 0666 less the umask; Windows:
  // the folder's inherited security).
  HRESULT TakePermissions(const Target& target);
  // The content to the disk (fsync; FlushFileBuffers).
  HRESULT Flush();
  // Puts the temporary under target.path, only over target.expected
  // (STG_E_NOTCURRENT otherwise, that file staying); *landed, when given,
  // gets the new file's identity. Afterwards the temporary's name is gone
  // either way; the descriptor stays open until Close or destruction
  // (Windows, which moves no file open without sharing, closes it first).
  HRESULT Land(const Target& target, FileIdentity* landed);
#ifndef _WIN32
  // Land for a temporary of CreateAt: under the bare name `name` in its
  // folder, only over `expected` (exists = false: into a free name).
  HRESULT LandAt(const std::string& name, const FileIdentity& expected, FileIdentity* landed);
#endif
  // Gives the temporary the name `name`, which must be free: an existing
  // file of that name is never replaced (STG_E_FILEALREADYEXISTS).
  // Afterwards the temporary's name is gone either way.
  HRESULT LandAsNew(const std::filesystem::path& name);
  // The temporary's name removed (when it has not landed), its descriptor
  // closed.
  void Discard();

 private:
  std::string name_;  // empty once it has landed or gone
  File file_;
#ifdef _WIN32
  std::filesystem::path path_;  // name_ is its UTF-8 text
#else
  int folder_ = -1;  // CreateAt's own descriptor of its folder; -1: name_ is a path
#endif
};

// Flushes the temporaries together (on a few threads: the file system then
// writes their journal records at once); the status of each, in order.
std::vector<HRESULT> FlushAll(std::span<Temporary* const> temporaries);

// Flushes a folder's entries to the disk: a rename in it is then durable.
// (Windows: the moves write through already; the folder is flushed where
// the file system lets a folder be opened for it, NTFS does, and S_OK
// where it does not.)
HRESULT FlushFolder(const std::filesystem::path& folder);
// Each folder once; a failure is not the files' (until their folder
// reaches the disk a power cut leaves the old files, as whole as the new).
void FlushFolders(const std::set<std::filesystem::path>& folders);
// The folder a target lies in ("." for a bare name).
std::filesystem::path FolderOf(const std::filesystem::path& path);

// Whether a bare file name is one of this engine's temporaries (also the
// ".cfb-group-" ones of earlier versions).
bool IsTemporaryName(std::string_view name);
// Removes from folder the temporaries of writers that were killed before
// they landed: only names of this engine, regular files (POSIX: owned by
// this user; Windows: no link or folder), that no live writer holds
// (locked; on Windows open without sharing).
void RemoveStale(const std::filesystem::path& folder);
#ifndef _WIN32
// The same in a folder open as `folder`, for callers that walk folders by
// descriptor so as never to follow a link on the way.
void RemoveStaleAt(int folder);
#endif

// How many temporaries this process may hold open at once: half of what
// the descriptor limit leaves after a reserve for everything else a run
// opens. Group commits bound their files in flight by it.
size_t OpenFileBudget();

// The one-file sequence: resolves name, writes the new content with fill
// into a temporary, keeps the permissions, flushes (unless flush is false),
// lands over `expected` (nullptr: what the name holds now) and flushes the
// folder. On any failure the temporary goes and the name is untouched.
HRESULT Replace(const std::filesystem::path& name, Links links, const FileIdentity* expected,
                const std::function<HRESULT(File&)>& fill, bool flush, FileIdentity* landed);

}  // namespace cfb::durable
