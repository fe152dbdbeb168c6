#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "container/cfb/fault.h"
#include "container/cfb/group_commit.h"
#include "container/cfb/temporary_file.h"

namespace cfb::os {
namespace {

// A folder that is missing is a path not found; a file past its size limit
// has met a full disk.
HRESULT StatusOfErrno(int error) {
  if (error == ENOENT || error == ENOTDIR) return STG_E_PATHNOTFOUND;
  if (error == EFBIG) return STG_E_MEDIUMFULL;
  return FromErrno(error, STG_E_WRITEFAULT);
}

HRESULT ErrnoFault(const std::string& what) {
  const int error = errno;
  return Fault(StatusOfErrno(error), what + ": " + std::strerror(error));
}

std::filesystem::path FolderOf(const std::filesystem::path& path) {
  std::filesystem::path folder = path.parent_path();
  return folder.empty() ? "." : folder;
}

// Flushes the files on a few threads at once: the file system then writes
// their journal records together instead of one commit per file.
std::vector<int> FlushAll(const std::vector<int>& fds) {
  std::vector<int> errors(fds.size(), 0);

  const size_t threads = std::min<size_t>(fds.size(), 8);
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i = next++; i < fds.size(); i = next++) {
      if (fsync(fds[i]) != 0) errors[i] = errno;
    }
  };
  std::vector<std::thread> pool;
  for (size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& thread : pool) thread.join();
  return errors;
}

// The renames reach the disk with their folders' entries.
void FlushFolders(const std::set<std::filesystem::path>& folders) {
  for (const std::filesystem::path& folder : folders) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) continue;
    (void)fsync(fd);
    close(fd);
  }
}

HRESULT CreateTemporary(const std::filesystem::path& folder, std::string* temp, File* out) {
  return CreateLockedTemporary(folder, kGroupTemporaryPrefix, temp, out);
}

}  // namespace

void GroupCommit::RemoveStale(const std::filesystem::path& folder) {
  RemoveStaleTemporaries(folder);
}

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
      Temporary temp;
      const HRESULT hr = WriteTemporary(job, &temp);
      if (Failed(hr)) {
        result.hr = hr;
        result.failed = job.target;
        result.done = group.files.size();  // the files before it may still go in place
      } else {
        group.files.push_back(std::move(temp));
      }
    }
    std::string().swap(job.bytes);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queued_bytes_ -= size;
    }
    changed_.notify_all();
  }
  for (const Temporary& temp : group.files) unlink(temp.temp.c_str());
  {
    std::lock_guard<std::mutex> lock(mutex_);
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
    for (const Temporary& temp : group.files) {
      if (!temp.temp.empty()) unlink(temp.temp.c_str());  // not put in place
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (Failed(result.hr)) failed_ = true;
      results_.push_back(std::move(result));
    }
    changed_.notify_all();
  }
}

HRESULT GroupCommit::WriteTemporary(Job& job, Temporary* out) {
  const std::filesystem::path& path = job.target;
  const std::filesystem::path folder = FolderOf(path);
  struct stat info;
  HRESULT hr = S_OK;
  bool existing = false;
  // A link in the target's place is replaced itself: an export never
  // writes through it to a file elsewhere.
  if (lstat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return Fault(STG_E_ACCESSDENIED, "a folder has that name");
    if (S_ISREG(info.st_mode)) {
      if (Failed(hr = CheckWritable(path))) return hr;
      // Refused while another open holds the file exclusively. The probe
      // itself denies nothing, so that two writers of one file (two exports
      // of one configuration) do not refuse each other.
      ShareLock probe;
      if (Failed(hr = probe.Acquire(path, Access::kRead, Share::kDenyNone))) return hr;
      existing = true;
    }
  }
  // The permissions are those of the file there now; whether it is still
  // the one to replace is checked when it lands.
  FileIdentity now;
  if (Failed(hr = IdentityAt(path, &now))) return hr;
  struct stat folder_info;
  if (stat(folder.c_str(), &folder_info) != 0 || !S_ISDIR(folder_info.st_mode)) {
    return Fault(STG_E_PATHNOTFOUND, "the folder " + folder.string() + " does not exist");
  }
  Temporary temp;
  temp.target = path;
  temp.expected = job.expected ? *job.expected : now;
  if (Failed(hr = CreateTemporary(folder, &temp.temp, &temp.file))) return hr;
  hr = WriteAt(temp.file, 0, job.bytes.data(), job.bytes.size());
#if defined(__linux__)
  // The disk starts writing now, while the next files are made; the flush
  // of the group then mostly waits for what is already under way.
  if (Succeeded(hr)) (void)sync_file_range(temp.file.fd(), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
  if (Succeeded(hr) && existing) {
    hr = KeepPermissions(temp.file, path, now);
    // Replaced while its permissions were read (by a second export of the
    // same configuration, say): those of the new file there are taken.
    for (int again = 0; again < 3 && hr == STG_E_NOTCURRENT; ++again) {
      if (Succeeded(hr = IdentityAt(path, &now))) hr = KeepPermissions(temp.file, path, now);
    }
  } else if (Succeeded(hr)) {
    const mode_t mask = umask(0);
    umask(mask);
    if (fchmod(temp.file.fd(), 0666 & ~mask) != 0) hr = ErrnoFault("cannot set the file's mode");
  }
  if (Failed(hr)) {
    unlink(temp.temp.c_str());
    return hr;
  }
  *out = std::move(temp);
  return S_OK;
}

void GroupCommit::CommitGroup(std::vector<Temporary>& group, Result* result) {
  // A file that failed to be written ends the group there: the files before
  // it still go in place.
  const size_t count = Failed(result->hr) ? result->done : group.size();
  std::vector<int> fds;
  for (size_t i = 0; i < count; ++i) fds.push_back(group[i].file.fd());
  const std::vector<int> errors = FlushAll(fds);
  std::set<std::filesystem::path> folders;
  size_t done = 0;
  for (; done < count; ++done) {
    Temporary& entry = group[done];
    HRESULT hr = S_OK;
    // A later file of a target this commit has replaced lands over its own.
    const auto put = put_.find(entry.target);
    const FileIdentity& expected = put != put_.end() ? put->second : entry.expected;
    FileIdentity landed;
    if (errors[done] != 0) {
      errno = errors[done];
      hr = ErrnoFault("cannot flush the file to the disk");
    } else {
      hr = LandOver(entry.temp, entry.file, entry.target, expected, &landed);
    }
    if (Failed(hr)) {
      result->hr = hr;
      result->failed = entry.target;
      break;
    }
    entry.temp.clear();  // in place
    put_[entry.target] = landed;
    folders.insert(FolderOf(entry.target));
  }
  result->done = done;
  // The renames reach the disk with their folders. Until then a power cut
  // leaves the old file, which is as whole as the new one: a failure here
  // is not the file's.
  FlushFolders(folders);
}

ReplaceGroup::Prepared::Prepared(Prepared&& other) noexcept
    : target(std::move(other.target)),
      temp(std::exchange(other.temp, {})),
      file(std::move(other.file)),
      size(other.size),
      expected(other.expected) {}

ReplaceGroup::Prepared& ReplaceGroup::Prepared::operator=(Prepared&& other) noexcept {
  if (this != &other) {
    if (!temp.empty()) unlink(temp.c_str());
    target = std::move(other.target);
    temp = std::exchange(other.temp, {});
    file = std::move(other.file);
    size = other.size;
    expected = other.expected;
  }
  return *this;
}

ReplaceGroup::Prepared::~Prepared() {
  if (!temp.empty()) unlink(temp.c_str());  // our own temporary, by its exact name
}

HRESULT ReplaceGroup::Prepare(const std::filesystem::path& path,
                              const std::function<HRESULT(File&)>& fill, Prepared* out) {
  FileIdentity expected;
  if (const HRESULT hr = IdentityAt(ReplacedFile(path), &expected); Failed(hr)) return hr;
  return Prepare(path, expected, fill, out);
}

HRESULT ReplaceGroup::Prepare(const std::filesystem::path& path, const FileIdentity& expected,
                              const std::function<HRESULT(File&)>& fill, Prepared* out) {
  const std::filesystem::path target = ReplacedFile(path);
  struct stat original;
  if (stat(target.c_str(), &original) != 0) return ErrnoFault("cannot look up " + target.string());
  if (original.st_nlink > 1) {
    return Fault(STG_E_ACCESSDENIED, "the file has " + std::to_string(original.st_nlink) +
                                         " hard links, which replacing it would split");
  }
  Prepared prepared;
  std::string temp;
  HRESULT hr = CreateTemporary(FolderOf(target), &temp, &prepared.file);
  if (Failed(hr)) return hr;
  const int fd = prepared.file.fd();
  hr = fill(prepared.file);
  if (Succeeded(hr)) hr = KeepPermissions(prepared.file, target, expected);
  struct stat written;
  if (Succeeded(hr) && fstat(fd, &written) != 0) hr = ErrnoFault("cannot measure the new file");
  if (Failed(hr)) {
    unlink(temp.c_str());
    return hr;
  }
  prepared.target = target;
  prepared.temp = std::move(temp);
  prepared.size = static_cast<uint64_t>(written.st_size);
  prepared.expected = expected;
  *out = std::move(prepared);
  return S_OK;
}

HRESULT ReplaceGroup::Commit(std::filesystem::path* failed,
                             std::vector<std::filesystem::path>* changed) {
  std::vector<int> fds;
  for (const Prepared& entry : pending_) fds.push_back(entry.file.fd());
  const std::vector<int> errors = FlushAll(fds);
  HRESULT hr = S_OK;
  std::set<std::filesystem::path> folders;
  for (size_t i = 0; i < pending_.size(); ++i) {
    Prepared& entry = pending_[i];
    if (errors[i] != 0) {
      errno = errors[i];
      hr = ErrnoFault("cannot flush the file to the disk");
    } else {
      hr = LandOver(entry.temp, entry.file, entry.target, entry.expected, nullptr);
    }
    if (hr == STG_E_NOTCURRENT) {
      // Another program's file stays; the temporary goes with its entry.
      if (changed) changed->push_back(entry.target);
      hr = S_OK;
      continue;
    }
    if (Failed(hr)) {
      if (failed) *failed = entry.target;
      break;
    }
    entry.temp.clear();  // in place
    folders.insert(FolderOf(entry.target));
  }
  // As GroupCommit's: until the folders reach the disk a power cut leaves
  // the old files, as whole as the new ones.
  FlushFolders(folders);
  pending_.clear();  // the temporaries not put in place go with their entries
  return hr;
}

}  // namespace cfb::os
