// Durable replacement of many files with one flush for each group of them,
// written on a worker thread while the caller makes the next files, and
// flushed on another while the next group is written. Each new
// content goes to a temporary file beside its target; when a group is
// sealed, the worker flushes all its temporaries to the disk together, then
// renames each over its target in the order they were added, then flushes
// each folder once. A file is therefore at every moment either its old
// content or its complete new one: a temporary is renamed only after its
// bytes are on the disk, and a rename is atomic. Killed before the renames,
// the old files stay; the temporaries left behind (locked while their
// writer lives) are removed by durable::RemoveStale. Every step is the durable-replace
// engine's (durable.h): this file only orders them for many files, and
// bounds the temporaries open at once (durable::OpenFileBudget).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "container/cfb/durable.h"
#include "container/cfb/os.h"

namespace cfb::os {

// A new content on its way: the engine's temporary.
using PendingFile = durable::Temporary;

// The two steps of GroupCommit for a caller that runs them on threads of its
// own (the export's pipeline): StageFile on any thread, for several files at
// once; a StagedLanding on one thread, group after group.
struct StagedFile {
  durable::Target target;  // expected: what it lands over
  PendingFile file;
};
// GroupCommit::Add's work for one file: refuses a target that may not be
// written or that another open holds exclusively, writes bytes into a
// temporary beside it and gives it the permissions of the file there now.
// expected: what it may land over (nullptr: what the name holds when it
// lands). On failure nothing is left behind.
HRESULT StageFile(const std::filesystem::path& path, std::string_view bytes,
                  const FileIdentity* expected, StagedFile* out);

class StagedLanding {
 public:
  struct Result {
    size_t done = 0;               // put in place, from the first on
    HRESULT hr = S_OK;             // with what exactly failed
    std::filesystem::path failed;  // the target that failed (when hr failed)
  };
  // Flushes the files together, puts them in place in order and flushes
  // their folders, with GroupCommit's guarantee. The first that cannot land
  // ends the group there: it and the later ones keep their old content. A
  // later file of a target landed before lands over that one.
  Result Land(std::span<StagedFile* const> files);

 private:
  std::map<std::filesystem::path, FileIdentity> put_;
};

class GroupCommit {
 public:
  // The outcome of one sealed group, in sealing order.
  struct Result {
    size_t files = 0;              // files of the group
    size_t done = 0;               // put in place, from the first on
    HRESULT hr = S_OK;             // with what exactly failed, found on the worker
    std::filesystem::path failed;  // the target that failed (when hr failed)
  };

  GroupCommit();
  GroupCommit(const GroupCommit&) = delete;
  GroupCommit& operator=(const GroupCommit&) = delete;
  // Temporaries not yet put in place are removed; their targets keep their
  // old content.
  ~GroupCommit();

  // Hands the new content of path to the worker, which refuses a target
  // that may not be written (STG_E_ACCESSDENIED) or that another open holds
  // exclusively (STG_E_SHAREVIOLATION), as the library's own replace does,
  // and otherwise writes it into a temporary. Blocks while too many bytes
  // wait to be written. The new content lands only over the file `expected`
  // names (exists = false: into a free name), or over what this commit put
  // there itself before; a file another program has put in its place, or
  // changed, fails with STG_E_NOTCURRENT and stays. Without `expected`, the
  // file the path names when the worker takes it is the one replaced. An
  // existing file's owner, group, mode, ACL and extended attributes go to
  // the new one, or it fails with STG_E_CANTSAVE (ReplaceFile's rules).
  void Add(const std::filesystem::path& path, std::string bytes);
  void Add(const std::filesystem::path& path, std::string bytes, const FileIdentity& expected);
  // The files added since the last seal form a group; the worker commits it
  // once their temporaries are written. An empty group gives no result.
  void Seal();
  // Sealed groups whose result has not been taken.
  size_t Sealed() const;
  size_t Unsealed() const { return unsealed_files_; }
  // The files one group may hold: half the budget, so that one group is
  // written while the one before it is flushed.
  size_t MaxGroupFiles() const { return budget_ / 2; }
  uint64_t UnsealedBytes() const { return unsealed_bytes_; }
  // The oldest sealed group's result: waits for it, or with wait = false
  // gives false while it is not done. After a failed group, every later one
  // fails with it untouched (STG_E_ABNORMALAPIEXIT, done = 0).
  bool TakeResult(bool wait, Result* out);

 private:
  using Temporary = StagedFile;
  struct Job {
    std::filesystem::path target;
    std::string bytes;
    bool seal = false;  // a seal marker instead of a file
    std::optional<FileIdentity> expected;
  };

  struct Group {
    std::vector<Temporary> files;
    Result result;
  };

  void Work();    // writes the temporaries
  void Commit();  // puts the sealed groups in place
  // The worker's steps: one file into its temporary, one group in place.
  // One file into its temporary, refused when the group is full.
  HRESULT WriteTemporary(const Group& group, Job& job, Temporary* out);
  // One group in place; after a failed group (abandoned), none of it.
  void CommitGroup(std::vector<Temporary>& group, bool abandoned, Result* result);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> jobs_;
  std::deque<Group> sealed_groups_;  // written, waiting for their flush
  std::deque<Result> results_;
  uint64_t queued_bytes_ = 0;
  size_t sealed_ = 0;  // sealed groups whose result is not taken yet
  bool stopping_ = false;
  bool written_all_ = false;  // the writer has ended
  bool failed_ = false;       // a group failed: the rest is dropped
  size_t unsealed_files_ = 0;
  uint64_t unsealed_bytes_ = 0;
  const size_t budget_ = durable::OpenFileBudget();
  size_t open_ = 0;        // temporaries written and not yet landed or removed
  StagedLanding landing_;  // the committer's own
  std::thread worker_;
  std::thread committer_;
};

// Replacement of existing files in place, many at a time, as the library's
// own rewrite replaces one (ReplaceFile, durable::Links::kFollow): the
// temporary lies beside the file that the path names (for a symbolic link,
// its target in the target's folder, so that the link stays) and gets that
// file's owner, group and mode; a file with several hard links is refused
// (STG_E_ACCESSDENIED), as a rename would split them. Prepare writes a new content on any thread;
// Commit flushes every temporary added, together, renames each over its file
// in the order added and flushes each folder once, with GroupCommit's
// guarantee: each file is at every moment its old or its complete new
// content. A rewrite lands only over the very file it read (Prepare's
// `expected`), and keeps its permissions, as ReplaceFile does.
class ReplaceGroup {
 public:
  // A new content written into a temporary, not yet in place; the
  // temporary is removed with this object unless a group has put it in
  // place. Each holds one descriptor until it has landed.
  struct Prepared {
    std::filesystem::path target;  // the file replaced (a link's target)
    PendingFile file;
    uint64_t size = 0;      // of the new content, from the written file
    FileIdentity expected;  // the file it may replace
  };
  // fill writes the new content of the existing file path, which is the
  // file `expected` names (taken from the open file the old content was
  // read from: cfb::OpenedFileIdentity). Fails with STG_E_NOTCURRENT when
  // the path names another file by now or the file has changed, and with
  // STG_E_CANTSAVE when its permissions cannot all be kept. On failure
  // nothing is left behind.
  static HRESULT Prepare(const std::filesystem::path& path, const FileIdentity& expected,
                         const std::function<HRESULT(File&)>& fill, Prepared* out);
  // The same over the file path names now.
  static HRESULT Prepare(const std::filesystem::path& path,
                         const std::function<HRESULT(File&)>& fill, Prepared* out);

  ReplaceGroup() = default;
  ReplaceGroup(const ReplaceGroup&) = delete;
  ReplaceGroup& operator=(const ReplaceGroup&) = delete;
  // What was not committed is removed: the files keep their old content.
  ~ReplaceGroup() = default;

  void Add(Prepared prepared) { pending_.push_back(std::move(prepared)); }
  size_t Pending() const { return pending_.size(); }
  // Puts every pending file in place. A file that another program has
  // replaced or changed since it was read is not: it keeps that program's
  // version, its target goes to *changed (when given), and the others go on.
  // On any other failure *failed names the target that failed: the ones
  // added before it are in place, it and the later ones keep their old
  // content. Nothing stays pending either way.
  HRESULT Commit(std::filesystem::path* failed,
                 std::vector<std::filesystem::path>* changed = nullptr);

 private:
  std::vector<Prepared> pending_;
};

}  // namespace cfb::os
