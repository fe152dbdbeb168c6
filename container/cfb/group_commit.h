// Durable replacement of many files with one flush for each group of them,
// written on a worker thread while the caller makes the next files, and
// flushed on another while the next group is written. Each new
// content goes to a temporary file beside its target; when a group is
// sealed, the worker flushes all its temporaries to the disk together, then
// renames each over its target in the order they were added, then flushes
// each folder once. A file is therefore at every moment either its old
// content or its complete new one: a temporary is renamed only after its
// bytes are on the disk, and a rename is atomic. Killed before the renames,
// the old files stay; the temporaries left behind (".cfb-group-XXXXXX.tmp",
// locked while their writer lives) are removed by RemoveStale.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "container/cfb/os.h"

namespace cfb::os {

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
  // wait to be written.
  void Add(const std::filesystem::path& path, std::string bytes);
  // The files added since the last seal form a group; the worker commits it
  // once their temporaries are written. An empty group gives no result.
  void Seal();
  // Sealed groups whose result has not been taken.
  size_t Sealed() const;
  size_t Unsealed() const { return unsealed_files_; }
  uint64_t UnsealedBytes() const { return unsealed_bytes_; }
  // The oldest sealed group's result: waits for it, or with wait = false
  // gives false while it is not done. After a failed group, every later one
  // fails with it untouched (STG_E_ABNORMALAPIEXIT, done = 0).
  bool TakeResult(bool wait, Result* out);

  // Removes from `folder` the temporaries of writers that ended before their
  // commit: only files of this naming, owned by this user, that no live
  // writer holds locked.
  static void RemoveStale(const std::filesystem::path& folder);

 private:
  struct Temporary {
    std::filesystem::path target;
    std::string temp;
    File file;
  };
  struct Job {
    std::filesystem::path target;
    std::string bytes;
    bool seal = false;  // a seal marker instead of a file
  };

  struct Group {
    std::vector<Temporary> files;
    Result result;
  };

  void Work();    // writes the temporaries
  void Commit();  // puts the sealed groups in place
  // The worker's steps: one file into its temporary, one group in place.
  HRESULT WriteTemporary(Job& job, Temporary* out);
  void CommitGroup(std::vector<Temporary>& group, Result* result);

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
  std::thread worker_;
  std::thread committer_;
};

}  // namespace cfb::os
