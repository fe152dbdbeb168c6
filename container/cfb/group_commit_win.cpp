// The group commit on Windows, through the engine's steps as on POSIX
// systems but on the caller's thread: Add writes the new content into a
// locked temporary beside its target with the target's attributes, Seal
// flushes the group's temporaries together (FlushAll), lands each in the
// order added only over the file expected (ReplaceFileW, which keeps the
// security descriptor, or a move that writes through into a free name) and
// flushes each folder once. Each file is its old content or its complete
// new one at every moment; the results come out per sealed group as the
// interface promises. The steps both systems share are group_commit.cpp's.
#include <string>

#include "container/cfb/group_commit.h"
#include "container/cfb/group_commit_system.h"
#include "container/cfb/os_win.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#undef ReplaceFile  // the library's own ReplaceFile, not the macro for ReplaceFileW

namespace cfb::os {

GroupCommit::GroupCommit() = default;

// What was never sealed goes with its temporaries; the targets keep their
// old content.
GroupCommit::~GroupCommit() = default;

void GroupCommit::Add(const std::filesystem::path& path, std::string bytes) {
  // The file the name holds now: on Windows this call is the worker.
  FileIdentity now;
  if (Failed(IdentityAt(path, &now))) now = FileIdentity();  // the landing then says why
  Add(path, std::move(bytes), now);
}

void GroupCommit::Add(const std::filesystem::path& path, std::string bytes,
                      const FileIdentity& expected) {
  Job job{path, std::move(bytes), false, expected};
  if (unsealed_files_ == 0) sealed_groups_.emplace_back();  // the group being filled
  ++unsealed_files_;
  unsealed_bytes_ += job.bytes.size();
  Group& group = sealed_groups_.back();
  Result& result = group.result;
  ++result.files;
  // After a failure nothing more is written: the files before it in this
  // group still go in place, a later group fails with it untouched.
  if (failed_ || Failed(result.hr)) return;
  Temporary temp;
  const HRESULT hr = WriteTemporary(group, job, &temp);
  if (Failed(hr)) {
    result.hr = hr;
    result.failed = path;
    result.done = group.files.size();
    return;
  }
  group.files.push_back(std::move(temp));
}

void GroupCommit::Seal() {
  if (unsealed_files_ == 0) return;
  Group group = std::move(sealed_groups_.back());
  sealed_groups_.pop_back();
  Result& result = group.result;
  CommitGroup(group.files, failed_, &result);
  group.files.clear();  // those not put in place are removed
  if (Failed(result.hr)) failed_ = true;
  results_.push_back(std::move(result));
  ++sealed_;
  unsealed_files_ = 0;
  unsealed_bytes_ = 0;
}

size_t GroupCommit::Sealed() const { return sealed_; }

bool GroupCommit::TakeResult(bool, Result* out) {
  if (results_.empty()) return false;
  *out = std::move(results_.front());
  results_.pop_front();
  --sealed_;
  return true;
}

namespace group_commit {

bool HoldsFile(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(win::Native(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsFolder(const std::filesystem::path& folder) {
  const DWORD attributes = GetFileAttributesW(win::Native(folder).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// FlushFileBuffers starts and waits at once: nothing to start ahead.
void StartWriteBack(File&) {}

}  // namespace group_commit

}  // namespace cfb::os
