#include <fcntl.h>
#include <sys/stat.h>

#include <set>
#include <string>
#include <utility>

#include "container/cfb/fault.h"
#include "container/cfb/group_commit.h"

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
      const HRESULT hr =
          group.files.size() >= MaxGroupFiles()
              ? Fault(STG_E_TOOMANYOPENFILES,
                      "a group holds at most " + std::to_string(MaxGroupFiles()) + " files")
              : WriteTemporary(job, &temp);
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
    if (failed) {
      // After a failed group nothing more goes in place.
      result.hr = STG_E_ABNORMALAPIEXIT;
      result.done = 0;
    } else {
      CommitGroup(group.files, &result);
    }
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

HRESULT StageFile(const std::filesystem::path& path, std::string_view bytes,
                  const FileIdentity* expected, StagedFile* out) {
  HRESULT hr = S_OK;
  struct stat info;
  if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
    if (Failed(hr = CheckWritable(path))) return hr;
    // Refused while another open holds the file exclusively. The probe
    // itself denies nothing, so that two writers of one file (two exports
    // of one configuration) do not refuse each other.
    ShareLock probe;
    if (Failed(hr = probe.Acquire(path, Access::kRead, Share::kDenyNone))) return hr;
  }
  // The permissions are those of the file there now; whether it is still
  // the one to replace (`expected`, when given) is checked when it lands.
  durable::Target now;
  if (Failed(hr = durable::Resolve(path, durable::Links::kReplaceName, nullptr, &now))) return hr;
  const std::filesystem::path folder = durable::FolderOf(path);
  struct stat folder_info;
  if (stat(folder.c_str(), &folder_info) != 0 || !S_ISDIR(folder_info.st_mode)) {
    return Fault(STG_E_PATHNOTFOUND, "the folder " + folder.string() + " does not exist");
  }
  StagedFile staged;
  staged.target = now;
  if (expected) staged.target.expected = *expected;
  if (Failed(hr = durable::Temporary::Create(folder, &staged.file))) return hr;
  hr = WriteAt(staged.file.file(), 0, bytes.data(), bytes.size());
#if defined(__linux__)
  // The disk starts writing now, while the next files are made; the flush
  // of the group then mostly waits for what is already under way.
  if (Succeeded(hr)) (void)sync_file_range(staged.file.file().fd(), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
  if (Succeeded(hr)) hr = staged.file.TakePermissions(now);
  // Replaced while its permissions were read (by a second export of the
  // same configuration, say): those of the new file there are taken.
  for (int again = 0; again < 3 && hr == STG_E_NOTCURRENT && now.existing; ++again) {
    if (Succeeded(hr = durable::Resolve(path, durable::Links::kReplaceName, nullptr, &now))) {
      hr = staged.file.TakePermissions(now);
    }
  }
  if (Failed(hr)) return hr;  // the temporary goes with staged
  *out = std::move(staged);
  return S_OK;
}

StagedLanding::Result StagedLanding::Land(std::span<StagedFile* const> files) {
  std::vector<durable::Temporary*> temporaries;
  for (StagedFile* file : files) temporaries.push_back(&file->file);
  const std::vector<HRESULT> flushed = durable::FlushAll(temporaries);
  Result result;
  std::set<std::filesystem::path> folders;
  for (; result.done < files.size(); ++result.done) {
    StagedFile& entry = *files[result.done];
    // A later file of a target this commit has replaced lands over its own.
    if (const auto put = put_.find(entry.target.path); put != put_.end()) {
      entry.target.expected = put->second;
    }
    FileIdentity landed;
    HRESULT hr = flushed[result.done];
    if (Succeeded(hr)) hr = entry.file.Land(entry.target, &landed);
    if (Failed(hr)) {
      result.hr = hr;
      result.failed = entry.target.path;
      break;
    }
    put_[entry.target.path] = landed;
    folders.insert(durable::FolderOf(entry.target.path));
  }
  // The renames reach the disk with their folders.
  durable::FlushFolders(folders);
  return result;
}

HRESULT GroupCommit::WriteTemporary(Job& job, Temporary* out) {
  return StageFile(job.target, job.bytes, job.expected ? &*job.expected : nullptr, out);
}

void GroupCommit::CommitGroup(std::vector<Temporary>& group, Result* result) {
  // A file that failed to be written ends the group there: the files before
  // it still go in place.
  const size_t count = Failed(result->hr) ? result->done : group.size();
  std::vector<StagedFile*> files;
  for (size_t i = 0; i < count; ++i) files.push_back(&group[i]);
  const StagedLanding::Result landed = landing_.Land(files);
  result->done = landed.done;
  if (Failed(landed.hr)) {
    result->hr = landed.hr;
    result->failed = landed.failed;
  }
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
  if (!target.existing) return Fault(STG_E_PATHNOTFOUND, "cannot look up " + target.path.string());
  Prepared prepared;
  if (Failed(hr = durable::Temporary::Create(durable::FolderOf(target.path), &prepared.file))) {
    return hr;
  }
  hr = fill(prepared.file.file());
  if (Succeeded(hr)) hr = prepared.file.TakePermissions(target);
  struct stat written;
  if (Succeeded(hr) && fstat(prepared.file.file().fd(), &written) != 0) {
    hr = Fault(STG_E_WRITEFAULT, "cannot measure the new file");
  }
  if (Failed(hr)) return hr;  // the temporary goes with prepared
  prepared.target = target.path;
  prepared.size = static_cast<uint64_t>(written.st_size);
  prepared.expected = target.expected;
  *out = std::move(prepared);
  return S_OK;
}

HRESULT ReplaceGroup::Commit(std::filesystem::path* failed,
                             std::vector<std::filesystem::path>* changed) {
  std::vector<durable::Temporary*> temporaries;
  for (Prepared& entry : pending_) temporaries.push_back(&entry.file);
  const std::vector<HRESULT> flushed = durable::FlushAll(temporaries);
  HRESULT hr = S_OK;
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
    if (hr == STG_E_NOTCURRENT) {
      // Another program's file stays; the temporary is gone.
      if (changed) changed->push_back(entry.target);
      hr = S_OK;
      continue;
    }
    if (Failed(hr)) {
      if (failed) *failed = entry.target;
      break;
    }
    folders.insert(durable::FolderOf(entry.target));
  }
  // As GroupCommit's: until the folders reach the disk a power cut leaves
  // the old files, as whole as the new ones.
  durable::FlushFolders(folders);
  pending_.clear();  // the temporaries not put in place go with their entries
  return hr;
}

}  // namespace cfb::os
