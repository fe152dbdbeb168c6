// The durable-replace engine on Windows, step for step as on POSIX
// systems. What Windows gives for each: the temporary is held open without
// sharing (no other open, and so no RemoveStale, can take it while its
// writer lives); FlushFileBuffers puts it on the disk; ReplaceFileW lands it
// over an existing file and keeps that file's security descriptor (owner,
// DACL), a move that writes through lands it in a free name. Windows has no
// exchange of two names: the name is checked right before the move, so a
// save of another program in that short gap is still overwritten.
#include <random>
#include <string>
#include <utility>

#include "container/cfb/durable.h"
#include "container/cfb/durable_flush_each.h"
#include "container/cfb/fault.h"
#include "container/cfb/os_win.h"
#include "container/cfb/temporary_file.h"

#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#undef ReplaceFile  // the library's own ReplaceFile, not the macro for ReplaceFileW

namespace cfb::durable {
namespace {

using os::win::Adopt;
using os::win::HandleOf;
using os::win::LastError;
using os::win::Native;

// The attributes a user sets on a report file (hidden, system, archive, not
// indexed) stay with the new one; read-only never gets this far.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The number of names (hard links) of an existing file; 1 when unknown.
DWORD LinkCount(const std::filesystem::path& path) {
  const HANDLE handle =
      CreateFileW(Native(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return 1;
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = GetFileInformationByHandle(handle, &info) != 0;
  CloseHandle(handle);
  return known ? info.nNumberOfLinks : 1;
}

// The final path of what a name opens (a link followed), "" when unknown.
std::wstring FinalPath(const std::filesystem::path& path) {
  const HANDLE handle = CreateFileW(Native(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {};
  std::wstring final_path(32768, L'\0');
  const DWORD length = GetFinalPathNameByHandleW(handle, final_path.data(),
                                                 static_cast<DWORD>(final_path.size()), 0);
  CloseHandle(handle);
  if (length == 0 || length >= final_path.size()) return {};
  final_path.resize(length);
  return final_path;
}

// Whether the name is a link (to a file elsewhere or under another name)
// rather than the file itself. Under Wine a link to a file shows no
// reparse-point attribute: there it shows only in where the name leads.
bool IsLink(const std::filesystem::path& path, DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return true;
  const std::wstring leads_to = FinalPath(path);
  const std::wstring folder = FinalPath(FolderOf(path));
  if (leads_to.empty() || folder.empty()) return false;
  const std::wstring own =
      folder + (folder.ends_with(L'\\') ? L"" : L"\\") + path.filename().wstring();
  return CompareStringOrdinal(own.c_str(), static_cast<int>(own.size()), leads_to.c_str(),
                              static_cast<int>(leads_to.size()), TRUE) != CSTR_EQUAL;
}

// The content the rewrite read, still under the name: the same file, not
// written since.
bool Unchanged(const FileIdentity& now, const FileIdentity& expected) {
  if (!now.exists || !expected.exists) return now.exists == expected.exists;
  return now.SameFile(expected) && now.size == expected.size &&
         now.modified_ns == expected.modified_ns;
}

HRESULT Changed() {
  return Fault(os::kNotCurrent,
               "the file was changed by another program since it was read; its version stays");
}

std::string Text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

HRESULT Resolve(const std::filesystem::path& name, Links links, const FileIdentity* expected,
                Target* out) {
  Target target;
  target.path = links == Links::kFollow ? os::ReplacedFile(name) : name;
  const DWORD attributes = GetFileAttributesW(Native(target.path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      return Fault(os::kAccessDenied, "a folder has that name");
    }
    // kReplaceName: a link's permissions are not the file's, and the link
    // itself is replaced (Land), never written through.
    target.existing = links == Links::kFollow || !IsLink(target.path, attributes);
    if (const DWORD count = links == Links::kFollow ? LinkCount(target.path) : 1; count > 1) {
      return Fault(os::kAccessDenied, "the file has " + std::to_string(count) +
                                          " hard links, which replacing it would split");
    }
  }
  if (expected) {
    target.expected = *expected;
  } else if (const HRESULT hr = os::IdentityAt(target.path, &target.expected); Failed(hr)) {
    return hr;
  }
  *out = std::move(target);
  return os::kOk;
}

Temporary::Temporary(Temporary&& other) noexcept
    : name_(std::exchange(other.name_, {})),
      file_(std::move(other.file_)),
      path_(std::exchange(other.path_, {})) {}

Temporary& Temporary::operator=(Temporary&& other) noexcept {
  if (this != &other) {
    Discard();
    name_ = std::exchange(other.name_, {});
    file_ = std::move(other.file_);
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

Temporary::~Temporary() { Discard(); }

void Temporary::Discard() {
  file_ = File();  // closed first: a file open without sharing is not deleted
  if (!name_.empty()) DeleteFileW(Native(path_).c_str());
  name_.clear();
  path_.clear();
}

HRESULT Temporary::Create(const std::filesystem::path& folder, Temporary* out) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937 random(std::random_device{}() ^ GetCurrentProcessId() ^ GetTickCount());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name(kTemporaryPrefix);
    for (int i = 0; i < 6; ++i) name += kLetters[random() % 36];
    name += kTemporarySuffix;
    const std::filesystem::path path = folder / name;  // ASCII
    // No sharing: while this is open, no one else opens it, and a
    // RemoveStale of another run cannot delete it.
    const HANDLE handle = CreateFileW(Native(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS) continue;
      if (error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND) {
        SetLastError(error);
        return LastError(os::kPathNotFound, "cannot create a temporary file in " + Text(folder));
      }
      SetLastError(error);
      return LastError(os::kWriteFault, "cannot create a temporary file in " + Text(folder));
    }
    Temporary temp;
    temp.file_ = Adopt(handle, _O_RDWR | _O_BINARY);  // closes the handle on failure
    if (!temp.file_.IsOpen()) {
      DeleteFileW(Native(path).c_str());
      return Fault(os::kTooManyOpenFiles, "no file descriptor left");
    }
    temp.path_ = path;
    temp.name_ = Text(path);
    *out = std::move(temp);
    return os::kOk;
  }
  return Fault(os::kWriteFault, "cannot create a temporary file in " + Text(folder));
}

HRESULT Temporary::TakePermissions(const Target& target) {
  // A new file gets the security its folder passes on, as any new file.
  if (!target.existing) return os::kOk;
  FileIdentity now;
  if (const HRESULT hr = os::IdentityAt(target.path, &now); Failed(hr)) return hr;
  if (!Unchanged(now, target.expected)) return Changed();
  // The security descriptor goes over in Land (ReplaceFileW); the
  // attributes a user sets go here, on the open temporary.
  const DWORD attributes = GetFileAttributesW(Native(target.path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & kKeptAttributes)) return os::kOk;
  FILE_BASIC_INFO basic = {};
  basic.FileAttributes = attributes & kKeptAttributes;
  if (!SetFileInformationByHandle(HandleOf(file_), FileBasicInfo, &basic, sizeof basic)) {
    return LastError(os::kCantSave, "cannot keep the file's attributes");
  }
  return os::kOk;
}

HRESULT Temporary::Flush() {
  if (!FlushFileBuffers(HandleOf(file_))) {
    return LastError(os::kWriteFault, "cannot flush the file to the disk");
  }
  return os::kOk;
}

HRESULT Temporary::Land(const Target& target, FileIdentity* landed) {
  const std::wstring temp = Native(path_);
  const std::wstring to = Native(target.path);
  // Windows moves no file that is open without sharing: closed first. Its
  // name is then free for a RemoveStale of another run until the move; the
  // move then fails and the old file stays.
  file_ = File();
  name_.clear();
  path_.clear();
  auto remove_temp = [&] { DeleteFileW(temp.c_str()); };
  auto give_up = [&](HRESULT hr) {
    remove_temp();
    return hr;
  };
  // Only over the file that was read: the name is checked right before the
  // move.
  FileIdentity now;
  if (const HRESULT hr = os::IdentityAt(target.path, &now); Failed(hr)) return give_up(hr);
  if (!Unchanged(now, target.expected)) {
    // Unless the other writer put there exactly the new content.
    File ours;
    const bool same = Succeeded(os::OpenForReading(std::filesystem::path(temp), &ours)) &&
                      os::win::SameContent(ours, target.path);
    ours = File();
    remove_temp();
    if (!same) return Changed();
    return landed ? os::IdentityAt(target.path, landed) : os::kOk;
  }
  if (!target.existing) {
    // Into a free name only, where a file another program made meanwhile
    // stays; or over the link the name was (checked just above), as a
    // name: ReplaceFileW would write through it.
    const DWORD replace = now.exists ? MOVEFILE_REPLACE_EXISTING : 0;
    if (!MoveFileExW(temp.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH | replace)) {
      const DWORD error = GetLastError();
      remove_temp();
      if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return Changed();
      SetLastError(error);
      return LastError(os::kWriteFault, "cannot put the file in place");
    }
  } else if (!ReplaceFileW(to.c_str(), temp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                           nullptr, nullptr)) {
    // ReplaceFileW keeps the replaced file's security descriptor, creation
    // time, short name and streams; failing to keep the DACL fails it (no
    // REPLACEFILE_IGNORE_ACL_ERRORS), and the file then stays as it was.
    const DWORD error = GetLastError();
    const bool temp_gone = GetFileAttributesW(temp.c_str()) == INVALID_FILE_ATTRIBUTES;
    remove_temp();
    if (error == ERROR_FILE_NOT_FOUND && !temp_gone) {
      return Fault(os::kNotCurrent, "the file was removed by another program meanwhile");
    }
    SetLastError(error);
    if (temp_gone) {
      return LastError(os::kWriteFault, "the temporary file was removed by another program");
    }
    return LastError(error == ERROR_ACCESS_DENIED ? os::kCantSave : os::kWriteFault,
                     "cannot replace the file keeping its security and attributes");
  }
  return landed ? os::IdentityAt(target.path, landed) : os::kOk;
}

HRESULT Temporary::LandAsNew(const std::filesystem::path& name) {
  const std::wstring temp = Native(path_);
  file_ = File();
  name_.clear();
  path_.clear();
  // Without MOVEFILE_REPLACE_EXISTING the move refuses an existing name.
  if (MoveFileExW(temp.c_str(), Native(name).c_str(), MOVEFILE_WRITE_THROUGH)) return os::kOk;
  const DWORD error = GetLastError();
  DeleteFileW(temp.c_str());
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
    return Fault(os::kFileExists, "the file exists");
  }
  SetLastError(error);
  return LastError(os::kWriteFault, "cannot create " + Text(name));
}

// Windows has no one flush for many files: each on its own.
std::vector<HRESULT> FlushAll(std::span<Temporary* const> temporaries) {
  std::vector<HRESULT> results(temporaries.size(), S_OK);
  std::vector<size_t> all(temporaries.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = i;
  FlushEach(temporaries, results, all);
  return results;
}

HRESULT FlushFolder(const std::filesystem::path& folder) {
  // The moves above write through; what NTFS also gives is a flush of a
  // folder opened for writing, which takes the entries of the other calls
  // (a log's creation) to the disk too. A file system that opens no folder
  // that way has only the write-through moves.
  const std::filesystem::path at = folder.empty() ? std::filesystem::path(".") : folder;
  const HANDLE handle = CreateFileW(Native(at).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      SetLastError(error);
      return LastError(os::kPathNotFound, "cannot open the folder " + Text(at));
    }
    return os::kOk;  // no folder handle for writing here
  }
  const bool flushed = FlushFileBuffers(handle) != 0;
  const DWORD error = GetLastError();
  CloseHandle(handle);
  if (flushed || error == ERROR_INVALID_FUNCTION || error == ERROR_ACCESS_DENIED ||
      error == ERROR_INVALID_PARAMETER) {
    return os::kOk;
  }
  SetLastError(error);
  return LastError(os::kWriteFault, "cannot flush the folder " + Text(at));
}

void FlushFolders(const std::set<std::filesystem::path>& folders) {
  for (const std::filesystem::path& folder : folders) (void)FlushFolder(folder);
}

void RemoveStale(const std::filesystem::path& folder) {
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    if (!IsTemporaryName(Text(it->path().filename()))) continue;
    const std::wstring native = Native(it->path());
    const DWORD attributes = GetFileAttributesW(native.c_str());
    // Only a plain file: a link or a folder of that name is not ours.
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
      continue;
    }
    // A live writer holds its temporary open without sharing: that delete
    // fails, and only what an ended run left goes.
    DeleteFileW(native.c_str());
  }
}

// The C runtime's descriptors, which File wraps: 2,048 in msvcrt.
size_t OpenFileBudget() { return 1024; }

}  // namespace cfb::durable
