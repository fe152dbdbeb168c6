// The group commit on Windows, through the engine's steps as on POSIX
// systems but on the caller's thread: Add writes the new content into a
// locked temporary beside its target with the target's attributes, Seal
// flushes the group's temporaries together (FlushAll), lands each in the
// order added only over the file expected (ReplaceFileW, which keeps the
// security descriptor, or a move that writes through into a free name) and
// flushes each folder once. Each file is its old content or its complete
// new one at every moment; the results come out per sealed group as the
// interface promises.
#include <set>
#include <string>

#include "container/cfb/fault.h"
#include "container/cfb/group_commit.h"
#include "container/cfb/os_win.h"

namespace cfb::os {
namespace {

// The status codes used below that os_win.h does not name, named before
// <windows.h> turns the same names into macros of its own.
constexpr HRESULT kAbandoned = STG_E_ABNORMALAPIEXIT;

}  // namespace
}  // namespace cfb::os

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
  const HRESULT hr = group.files.size() >= MaxGroupFiles()
                         ? Fault(kTooManyOpenFiles, "a group holds at most " +
                                                        std::to_string(MaxGroupFiles()) + " files")
                         : WriteTemporary(job, &temp);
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
  if (failed_) {
    result.hr = kAbandoned;
    result.done = 0;
  } else {
    CommitGroup(group.files, &result);
  }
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

HRESULT GroupCommit::WriteTemporary(Job& job, Temporary* out) {
  const std::filesystem::path& path = job.target;
  HRESULT hr = kOk;
  const DWORD attributes = GetFileAttributesW(win::Native(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    if (Failed(hr = CheckWritable(path))) return hr;
    // Refused while another open holds the file exclusively; the probe
    // itself denies nothing.
    ShareLock probe;
    if (Failed(hr = probe.Acquire(path, Access::kRead, Share::kDenyNone))) return hr;
  }
  // A link in path's place is replaced itself: an export never writes
  // through it to a file elsewhere. The attributes are those of the file
  // there now; whether it is still the one to replace is checked when it
  // lands.
  durable::Target now;
  if (Failed(hr = durable::Resolve(path, durable::Links::kReplaceName, nullptr, &now))) return hr;
  const std::filesystem::path folder = durable::FolderOf(path);
  const DWORD folder_attributes = GetFileAttributesW(win::Native(folder).c_str());
  if (folder_attributes == INVALID_FILE_ATTRIBUTES ||
      !(folder_attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return Fault(kPathNotFound, "the folder " + folder.string() + " does not exist");
  }
  Temporary temp;
  temp.target = now;
  if (job.expected) temp.target.expected = *job.expected;
  if (Failed(hr = durable::Temporary::Create(folder, &temp.file))) return hr;
  hr = WriteAt(temp.file.file(), 0, job.bytes.data(), job.bytes.size());
  if (Succeeded(hr)) hr = temp.file.TakePermissions(now);
  // Replaced while its attributes were read (by a second export of the
  // same configuration, say): those of the new file there are taken.
  for (int again = 0; again < 3 && hr == kNotCurrent && now.existing; ++again) {
    if (Succeeded(hr = durable::Resolve(path, durable::Links::kReplaceName, nullptr, &now))) {
      hr = temp.file.TakePermissions(now);
    }
  }
  if (Failed(hr)) return hr;  // the temporary goes with temp
  *out = std::move(temp);
  return kOk;
}

void GroupCommit::CommitGroup(std::vector<Temporary>& group, Result* result) {
  // A file that failed to be written ends the group there: the files before
  // it still go in place.
  const size_t count = Failed(result->hr) ? result->done : group.size();
  std::vector<durable::Temporary*> temporaries;
  for (size_t i = 0; i < count; ++i) temporaries.push_back(&group[i].file);
  const std::vector<HRESULT> flushed = durable::FlushAll(temporaries);
  std::set<std::filesystem::path> folders;
  size_t done = 0;
  for (; done < count; ++done) {
    Temporary& entry = group[done];
    // A later file of a target this commit has replaced lands over its own.
    if (const auto put = put_.find(entry.target.path); put != put_.end()) {
      entry.target.expected = put->second;
    }
    FileIdentity landed;
    HRESULT hr = flushed[done];
    if (Succeeded(hr)) hr = entry.file.Land(entry.target, &landed);
    if (Failed(hr)) {
      result->hr = hr;
      result->failed = entry.target.path;
      break;
    }
    put_[entry.target.path] = landed;
    folders.insert(durable::FolderOf(entry.target.path));
  }
  result->done = done;
  durable::FlushFolders(folders);
}

HRESULT ReplaceGroup::Prepare(const std::filesystem::path& path,
                              const std::function<HRESULT(File&)>& fill, Prepared* out) {
  return Prepare(path, FileIdentity(), fill, out);
}

HRESULT ReplaceGroup::Prepare(const std::filesystem::path& path, const FileIdentity& expected,
                              const std::function<HRESULT(File&)>& fill, Prepared* out) {
  durable::Target target;
  // Without an identity given (exists = false), the file the name holds now.
  HRESULT hr = durable::Resolve(path, durable::Links::kFollow,
                                expected.exists ? &expected : nullptr, &target);
  if (Failed(hr)) return hr;
  if (!target.existing) return Fault(kPathNotFound, "cannot look up " + target.path.string());
  Prepared prepared;
  if (Failed(hr = durable::Temporary::Create(durable::FolderOf(target.path), &prepared.file))) {
    return hr;
  }
  hr = fill(prepared.file.file());
  if (Succeeded(hr)) hr = prepared.file.TakePermissions(target);
  uint64_t size = 0;
  if (Succeeded(hr) && Failed(FileSize(prepared.file.file(), &size))) {
    hr = Fault(kWriteFault, "cannot measure the new file");
  }
  if (Failed(hr)) return hr;  // the temporary goes with prepared
  prepared.target = target.path;
  prepared.size = size;
  prepared.expected = target.expected;
  *out = std::move(prepared);
  return kOk;
}

HRESULT ReplaceGroup::Commit(std::filesystem::path* failed,
                             std::vector<std::filesystem::path>* changed) {
  std::vector<durable::Temporary*> temporaries;
  for (Prepared& entry : pending_) temporaries.push_back(&entry.file);
  const std::vector<HRESULT> flushed = durable::FlushAll(temporaries);
  HRESULT hr = kOk;
  std::set<std::filesystem::path> folders;
  for (size_t i = 0; i < pending_.size(); ++i) {
    Prepared& entry = pending_[i];
    hr = flushed[i];
    if (Succeeded(hr)) {
      durable::Target target;
      target.path = entry.target;
      target.expected = entry.expected;
      target.existing = true;
      hr = entry.file.Land(target, nullptr);
    }
    if (hr == kNotCurrent) {
      // Another program's file stays; the temporary is gone.
      if (changed) changed->push_back(entry.target);
      hr = kOk;
      continue;
    }
    if (Failed(hr)) {
      if (failed) *failed = entry.target;
      break;
    }
    folders.insert(durable::FolderOf(entry.target));
  }
  durable::FlushFolders(folders);
  pending_.clear();  // the temporaries not put in place go with their entries
  return hr;
}

}  // namespace cfb::os
