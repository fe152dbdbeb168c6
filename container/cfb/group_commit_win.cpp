// The group commit on Windows, done at once: Add writes the new content into
// a temporary beside its target, flushes it to the disk and puts it over
// the target in one step (ReplaceFileW, or MoveFileExW writing through for
// a new file), so that each file
// is its old content or its complete new one at every moment. The results
// come out per sealed group as the interface promises; what Windows lacks
// is only the one flush for many files, so no thread is started.
#include <memory>
#include <random>
#include <string>
#include <system_error>

#include "container/cfb/fault.h"
#include "container/cfb/format.h"
#include "container/cfb/group_commit.h"
#include "container/cfb/os_win.h"

namespace cfb::os {
namespace {

// The status codes used below that os_win.h does not name, named before
// <windows.h> turns the same names into macros of its own.
constexpr HRESULT kAbandoned = STG_E_ABNORMALAPIEXIT;

constexpr char kGroupPrefix[] = ".cfb-group-";
constexpr char kGroupSuffix[] = ".tmp";

}  // namespace
}  // namespace cfb::os

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#undef ReplaceFile  // the library's own ReplaceFile, not the macro for ReplaceFileW

namespace cfb::os {
namespace {

HRESULT SystemFault(const std::string& what) {
  const DWORD error = GetLastError();
  const HRESULT hr = error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ? kMediumFull
                     : error == ERROR_ACCESS_DENIED                              ? kAccessDenied
                                                                                 : kWriteFault;
  return Fault(hr, what + ": " + std::system_category().message(static_cast<int>(error)));
}

bool Unchanged(const FileIdentity& now, const FileIdentity& expected) {
  return now.exists == expected.exists && now.device == expected.device &&
         now.inode == expected.inode && now.size == expected.size &&
         now.modified_ns == expected.modified_ns;
}

// Writes bytes into a new temporary beside path, flushed, and puts it in
// place of path, only over the file expected names: ReplaceFileW for an
// existing file (which keeps its security descriptor and attributes), a
// move that replaces nothing for a new one. Windows has no exchange of two
// names: a save of another program between the check of the name and the
// replace is still overwritten. A link in path's place is replaced itself:
// an export never writes through it to a file elsewhere.
HRESULT PutInPlace(const std::filesystem::path& path, const std::string& bytes,
                   const FileIdentity& expected, FileIdentity* landed) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  HRESULT hr = kOk;
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      return Fault(kAccessDenied, "a folder has that name");
    }
    if (Failed(hr = CheckWritable(path))) return hr;
    // Refused while another open holds the file exclusively; the probe
    // itself denies nothing.
    ShareLock probe;
    if (Failed(hr = probe.Acquire(path, Access::kRead, Share::kDenyNone))) return hr;
  }
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  const DWORD folder_attributes = GetFileAttributesW(folder.c_str());
  if (folder_attributes == INVALID_FILE_ATTRIBUTES ||
      !(folder_attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return Fault(kPathNotFound, "the folder " + folder.string() + " does not exist");
  }
  std::random_device random;
  std::filesystem::path temp;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
    const std::string letters = format::HexDigits(random() & 0xFFFFFF, 6, format::HexCase::kLower);
    temp = folder / (kGroupPrefix + letters + kGroupSuffix);
    file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (file == INVALID_HANDLE_VALUE) return SystemFault("cannot create a temporary file");
  if (const HRESULT injected = InjectedWriteFailure(); injected != kOk) {
    hr = Fault(injected, "write failure injected by a test");
  }
  DWORD put = 0;
  if (Succeeded(hr) &&
      (!WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) ||
       put != bytes.size())) {
    hr = SystemFault("cannot write the file");
  }
  if (Succeeded(hr) && !FlushFileBuffers(file))
    hr = SystemFault("cannot flush the file to the disk");
  CloseHandle(file);
  FileIdentity now;
  if (Succeeded(hr)) hr = IdentityAt(path, &now);
  if (Succeeded(hr) && !Unchanged(now, expected)) {
    File written;
    const bool same = Succeeded(OpenForReading(temp, &written)) && win::SameContent(written, path);
    written = File();
    DeleteFileW(temp.c_str());
    if (!same) return Fault(kNotCurrent, "the file was changed by another program meanwhile");
    return IdentityAt(path, landed);  // already exactly the new content
  }
  if (Succeeded(hr) && now.exists) {
    if (!ReplaceFileW(path.c_str(), temp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                      nullptr)) {
      const DWORD error = GetLastError();
      hr = error == ERROR_FILE_NOT_FOUND
               ? Fault(kNotCurrent, "the file was removed by another program meanwhile")
               : SystemFault("cannot replace the file keeping its security and attributes");
      if (error == ERROR_ACCESS_DENIED) hr = Fault(kCantSave, FailureDetail(hr));
    }
  } else if (Succeeded(hr) && !MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH)) {
    hr = GetLastError() == ERROR_ALREADY_EXISTS || GetLastError() == ERROR_FILE_EXISTS
             ? Fault(kNotCurrent, "another program made a file of that name meanwhile")
             : SystemFault("cannot put the file in place");
  }
  if (Failed(hr)) {
    DeleteFileW(temp.c_str());
    return hr;
  }
  return IdentityAt(path, landed);
}

}  // namespace

GroupCommit::GroupCommit() = default;

// Every file is in place or given up by the end of its Add.
GroupCommit::~GroupCommit() = default;

void GroupCommit::Add(const std::filesystem::path& path, std::string bytes) {
  FileIdentity now;
  if (Failed(IdentityAt(path, &now))) now = FileIdentity();  // the move then says why
  Add(path, std::move(bytes), now);
}

void GroupCommit::Add(const std::filesystem::path& path, std::string bytes,
                      const FileIdentity& expected) {
  if (unsealed_files_ == 0) sealed_groups_.emplace_back();  // the group being filled
  ++unsealed_files_;
  unsealed_bytes_ += bytes.size();
  Result& result = sealed_groups_.back().result;
  ++result.files;
  if (failed_) {
    // After a failure nothing more is written: this group ends there, a
    // later one fails with it untouched.
    if (Succeeded(result.hr)) result.hr = kAbandoned;
    return;
  }
  // A later file of a target this commit has replaced lands over its own.
  const auto put = put_.find(path);
  FileIdentity landed;
  const HRESULT hr = PutInPlace(path, bytes, put != put_.end() ? put->second : expected, &landed);
  if (Failed(hr)) {
    result.hr = hr;
    result.failed = path;
    failed_ = true;
    return;
  }
  put_[path] = landed;
  ++result.done;
}

void GroupCommit::Seal() {
  if (unsealed_files_ == 0) return;
  results_.push_back(std::move(sealed_groups_.back().result));
  sealed_groups_.pop_back();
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

// Windows has no one flush for many files: a prepared rewrite keeps its new
// content in memory, and Commit puts each in place with the library's own
// replace (written through, moved over the file in one step).

HRESULT ReplaceGroup::Prepare(const std::filesystem::path& path,
                              const std::function<HRESULT(File&)>& fill, Prepared* out) {
  FileIdentity expected;
  if (const HRESULT hr = IdentityAt(ReplacedFile(path), &expected); Failed(hr)) return hr;
  return Prepare(path, expected, fill, out);
}

HRESULT ReplaceGroup::Prepare(const std::filesystem::path& path, const FileIdentity& expected,
                              const std::function<HRESULT(File&)>& fill, Prepared* out) {
  Prepared prepared;
  prepared.file.file_ = File::OnMemory(std::make_shared<std::string>());
  const HRESULT hr = fill(prepared.file.file());
  if (Failed(hr)) return hr;
  prepared.target = path;
  prepared.size = prepared.file.file().memory()->size();
  prepared.expected = expected;
  *out = std::move(prepared);
  return kOk;
}

HRESULT ReplaceGroup::Commit(std::filesystem::path* failed,
                             std::vector<std::filesystem::path>* changed) {
  HRESULT hr = kOk;
  for (Prepared& entry : pending_) {
    const std::string& bytes = *entry.file.file().memory();
    hr = ReplaceFile(
        entry.target, entry.expected,
        [&bytes](File& file) { return WriteAt(file, 0, bytes.data(), bytes.size()); }, true);
    if (hr == kNotCurrent) {
      // Another program's file stays; the others go on.
      if (changed) changed->push_back(entry.target);
      hr = kOk;
      continue;
    }
    if (Failed(hr)) {
      if (failed) *failed = entry.target;
      break;
    }
  }
  pending_.clear();
  return hr;
}

}  // namespace cfb::os
