// The group commits' steps that are the same on every system: a file
// staged beside its target, a group landed in order, and the in-place
// ReplaceGroup. The system calls they need are group_commit_system.h's.
#include "container/cfb/group_commit.h"

#include <set>
#include <string>
#include <utility>

#include "container/cfb/fault.h"
#include "container/cfb/group_commit_system.h"

namespace cfb::os {

HRESULT StageFile(const std::filesystem::path& path, std::string_view bytes,
                  const FileIdentity* expected, StagedFile* out) {
  HRESULT hr = S_OK;
  if (group_commit::HoldsFile(path)) {
    if (Failed(hr = CheckWritable(path))) return hr;
    // Refused while another open holds the file exclusively. The probe
    // itself denies nothing, so that two writers of one file (two exports
    // of one configuration) do not refuse each other.
    ShareLock probe;
    if (Failed(hr = probe.Acquire(path, Access::kRead, Share::kDenyNone))) return hr;
  }
  // A link in path's place is replaced itself: an export never writes
  // through it to a file elsewhere. The permissions are those of the file
  // there now; whether it is still the one to replace (`expected`, when
  // given) is checked when it lands.
  durable::Target now;
  if (Failed(hr = durable::Resolve(path, durable::Links::kReplaceName, nullptr, &now))) return hr;
  const std::filesystem::path folder = durable::FolderOf(path);
  if (!group_commit::IsFolder(folder)) {
    return Fault(STG_E_PATHNOTFOUND, "the folder " + folder.string() + " does not exist");
  }
  StagedFile staged;
  staged.target = now;
  if (expected) staged.target.expected = *expected;
  if (Failed(hr = durable::Temporary::Create(folder, &staged.file))) return hr;
  hr = WriteAt(staged.file.file(), 0, bytes.data(), bytes.size());
  if (Succeeded(hr)) group_commit::StartWriteBack(staged.file.file());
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

HRESULT GroupCommit::WriteTemporary(const Group& group, Job& job, Temporary* out) {
  if (group.files.size() >= MaxGroupFiles()) {
    return Fault(STG_E_TOOMANYOPENFILES,
                 "a group holds at most " + std::to_string(MaxGroupFiles()) + " files");
  }
  return StageFile(job.target, job.bytes, job.expected ? &*job.expected : nullptr, out);
}

void GroupCommit::CommitGroup(std::vector<Temporary>& group, bool abandoned, Result* result) {
  if (abandoned) {
    // After a failed group nothing more goes in place.
    result->hr = STG_E_ABNORMALAPIEXIT;
    result->done = 0;
    return;
  }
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
  uint64_t size = 0;
  if (Succeeded(hr) && Failed(FileSize(prepared.file.file(), &size))) {
    hr = Fault(STG_E_WRITEFAULT, "cannot measure the new file");
  }
  if (Failed(hr)) return hr;  // the temporary goes with prepared
  prepared.target = target.path;
  prepared.size = size;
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
