// The group commit on POSIX systems: a worker thread writes the temporaries
// while the caller makes the next files, and a committer lands each sealed
// group. The steps both systems share are group_commit.cpp's.
#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <utility>

#include "container/cfb/group_commit.h"
#include "container/cfb/group_commit_system.h"

namespace cfb::os {

// Bytes waiting for the worker: enough to keep it busy while the caller
// makes the next files, bounded so that memory stays small.
constexpr uint64_t kMaxQueuedBytes = 24u << 20;

GroupCommit::GroupCommit() : worker_([this] { Work(); }), committer_([this] { Commit(); }) {}

GroupCommit::~GroupCommit() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Files never sealed are dropped; sealed groups are still put in place.
    while (!jobs_.empty() && !jobs_.back().seal) jobs_.pop_back();
    stopping_ = true;
  }
  changed_.notify_all();
  worker_.join();
  committer_.join();
}

void GroupCommit::Add(const std::filesystem::path& path, std::string bytes) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return queued_bytes_ < kMaxQueuedBytes || failed_; });
  ++unsealed_files_;
  unsealed_bytes_ += bytes.size();
  queued_bytes_ += bytes.size();
  jobs_.push_back({path, std::move(bytes), false, std::nullopt});
  changed_.notify_all();
}

void GroupCommit::Add(const std::filesystem::path& path, std::string bytes,
                      const FileIdentity& expected) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return queued_bytes_ < kMaxQueuedBytes || failed_; });
  ++unsealed_files_;
  unsealed_bytes_ += bytes.size();
  queued_bytes_ += bytes.size();
  jobs_.push_back({path, std::move(bytes), false, expected});
  changed_.notify_all();
}

void GroupCommit::Seal() {
  if (unsealed_files_ == 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  jobs_.push_back({{}, {}, true, std::nullopt});
  ++sealed_;
  unsealed_files_ = 0;
  unsealed_bytes_ = 0;
  changed_.notify_all();
}

size_t GroupCommit::Sealed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sealed_;
}

bool GroupCommit::TakeResult(bool wait, Result* out) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (sealed_ == 0) return false;
  if (wait) changed_.wait(lock, [&] { return !results_.empty(); });
  if (results_.empty()) return false;
  *out = std::move(results_.front());
  results_.pop_front();
  --sealed_;
  return true;
}

void GroupCommit::Work() {
  Group group;
  for (;;) {
    Job job;
    bool failed = false;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return !jobs_.empty() || stopping_; });
      // At the end, what was never sealed is dropped (its temporaries
      // removed below); sealed groups are still put in place.
      if (jobs_.empty()) break;
      job = std::move(jobs_.front());
      jobs_.pop_front();
      failed = failed_;
    }
    if (job.seal) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        sealed_groups_.push_back(std::move(group));
      }
      changed_.notify_all();
      group = Group();
      continue;
    }
    Result& result = group.result;
    ++result.files;
    const uint64_t size = job.bytes.size();
    if (!failed && Succeeded(result.hr)) {
      {
        // Within the budget: the groups before this one give their
        // descriptors back as they land.
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return open_ < budget_ || open_ <= group.files.size(); });
      }
      Temporary temp;
      const HRESULT hr = WriteTemporary(group, job, &temp);
      if (Failed(hr)) {
        result.hr = hr;
        result.failed = job.target;
        result.done = group.files.size();  // the files before it may still go in place
      } else {
        group.files.push_back(std::move(temp));
        std::lock_guard<std::mutex> lock(mutex_);
        ++open_;
      }
    }
    std::string().swap(job.bytes);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queued_bytes_ -= size;
    }
    changed_.notify_all();
  }
  {
    const size_t dropped = group.files.size();
    group.files.clear();  // never sealed: the temporaries go
    std::lock_guard<std::mutex> lock(mutex_);
    open_ -= dropped;
    written_all_ = true;
  }
  changed_.notify_all();
}

void GroupCommit::Commit() {
  for (;;) {
    Group group;
    bool failed = false;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return !sealed_groups_.empty() || written_all_; });
      if (sealed_groups_.empty()) break;
      group = std::move(sealed_groups_.front());
      sealed_groups_.pop_front();
      failed = failed_;
    }
    Result& result = group.result;
    CommitGroup(group.files, failed, &result);
    const size_t closed = group.files.size();
    group.files.clear();  // those not put in place are removed
    {
      std::lock_guard<std::mutex> lock(mutex_);
      open_ -= closed;
      if (Failed(result.hr)) failed_ = true;
      results_.push_back(std::move(result));
    }
    changed_.notify_all();
  }
}

namespace group_commit {

bool HoldsFile(const std::filesystem::path& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool IsFolder(const std::filesystem::path& folder) {
  struct stat info;
  return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void StartWriteBack([[maybe_unused]] File& file) {
#if defined(__linux__)
  (void)sync_file_range(file.fd(), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

}  // namespace group_commit

}  // namespace cfb::os
