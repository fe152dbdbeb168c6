// The backups' copies on Windows, through the durable-replace engine: a
// locked temporary beside the copy, flushed, landed as a new file (a move
// that writes through and never replaces an existing backup), its folders
// flushed where the file system allows.
#include <cwchar>
#include <string>
#include <string_view>
#include <system_error>

#include "container/cfb/durable.h"
#include "container/cfb/os.h"
#include "container/cfb/os_win.h"
#include "optimizer/core/durable_copy.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace ostrina {
namespace {

namespace fs = std::filesystem;

std::string Why(const std::string& what, DWORD error) {
  return what + ": " + std::system_category().message(static_cast<int>(error));
}
std::string Why(const std::string& what) { return Why(what, GetLastError()); }

// A handle, closed on destruction.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  bool ok() const { return handle_ != INVALID_HANDLE_VALUE; }
  bool Close() {
    const bool closed = !ok() || CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    return closed;
  }

 private:
  HANDLE handle_;
};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::string Text(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string Why(const std::string& what, const cfb::HRESULT& hr) {
  const std::string detail = cfb::FailureDetail(hr);
  return what + ": " + (detail.empty() ? cfb::StatusText(hr) : detail);
}

// Copies from's bytes into the temporary.
std::string Fill(const fs::path& from, cfb::durable::Temporary& out) {
  Handle in(CreateFileW(from.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!in.ok()) return Why("cannot read " + Text(from));
  if (GetFileType(in.get()) != FILE_TYPE_DISK) {
    return "cannot read " + Text(from) + ": not a regular file";
  }
  std::string buffer(1 << 16, '\0');
  for (uint64_t offset = 0;;) {
    DWORD got = 0;
    if (!ReadFile(in.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
      return Why("cannot read " + Text(from));
    }
    if (got == 0) break;
    if (const cfb::HRESULT hr = cfb::os::WriteAt(out.file(), offset, buffer.data(), got);
        cfb::Failed(hr)) {
      return Why("cannot write " + out.name(), hr);
    }
    offset += got;
  }
  return "";
}

}  // namespace

std::string CopyNoReplace(const fs::path& from, const fs::path& to) {
  std::error_code error;
  // The folders that are made here are flushed too, up to one that existed.
  fs::path existing = to.parent_path();
  while (!existing.empty() && !fs::exists(existing, error) && existing != existing.parent_path()) {
    existing = existing.parent_path();
  }
  fs::create_directories(to.parent_path(), error);
  if (error) return "cannot create " + Text(to.parent_path()) + ": " + error.message();
  if (GetFileAttributesW(to.c_str()) != INVALID_FILE_ATTRIBUTES) return kExists;
  // The engine's temporary: open without sharing while this run lives, so
  // that a later run's clean-up takes it only once this one was killed.
  cfb::durable::Temporary out;
  const fs::path folder = cfb::durable::FolderOf(to);
  if (const cfb::HRESULT hr = cfb::durable::Temporary::Create(folder, &out); cfb::Failed(hr)) {
    return Why("cannot create a file in " + Text(folder), hr);
  }
  if (std::string why = Fill(from, out); !why.empty()) return why;
  if (const cfb::HRESULT hr = out.Flush(); cfb::Failed(hr)) {
    return Why("cannot write " + out.name(), hr);
  }
  // A backup is never replaced.
  if (const cfb::HRESULT hr = out.LandAsNew(to); cfb::Failed(hr)) {
    return hr == cfb::os::kFileExists ? std::string(kExists) : Why("cannot create " + Text(to), hr);
  }
  for (fs::path at = to.parent_path();; at = at.parent_path()) {
    if (const cfb::HRESULT hr = cfb::durable::FlushFolder(at); cfb::Failed(hr)) {
      return Why("cannot flush " + Text(at), hr);
    }
    if (at == existing || at.empty() || at == at.parent_path()) break;
  }
  return "";
}

std::string AppendDurably(const fs::path& file, const std::string& line) {
  if (IsLink(file)) return "cannot write " + file.string() + ": it is a link";
  Handle log(CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!log.ok()) return Why("cannot open " + file.string());
  // OPEN_ALWAYS tells a file it made by ERROR_ALREADY_EXISTS's absence.
  const bool created = GetLastError() != ERROR_ALREADY_EXISTS;
  if (GetFileType(log.get()) != FILE_TYPE_DISK) {
    return "cannot write " + file.string() + ": not a regular file";
  }
  const std::string text = line + "\n";
  DWORD put = 0;
  if (!WriteFile(log.get(), text.data(), static_cast<DWORD>(text.size()), &put, nullptr) ||
      put != text.size()) {
    return Why("cannot write " + file.string());
  }
  if (!FlushFileBuffers(log.get())) return Why("cannot flush " + file.string());
  // A new log is on the disk only with its folder's entry: flushed where
  // the file system lets a folder be flushed (durable::FlushFolder).
  if (!created) return "";
  if (const cfb::HRESULT hr = cfb::durable::FlushFolder(cfb::durable::FolderOf(file));
      cfb::Failed(hr)) {
    return Why("cannot flush " + Text(cfb::durable::FolderOf(file)), hr);
  }
  return "";
}

void RemoveKilledRunsCopies(const fs::path& folder) {
  cfb::durable::RemoveStale(folder);
  // Older versions' ".~copy-" + eight hex digits; a live run holds its copy
  // open without sharing, so that the delete fails.
  constexpr std::wstring_view kOldPrefix = L".~copy-";
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::wstring name = it->path().filename().wstring();
    if (name.size() == kOldPrefix.size() + 8 && name.starts_with(kOldPrefix)) {
      DeleteFileW(it->path().c_str());
    }
  }
}

bool IsLink(const fs::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return false;
  }
  // Only a reparse point that names another place (a symbolic link, a
  // junction) leads elsewhere; a cloud placeholder of a synced folder does
  // not. The tag stands in the search data.
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return true;
  FindClose(search);
  return IsReparseTagNameSurrogate(found.dwReserved0);
}

fs::path FinalTarget(const fs::path& path) {
  // FILE_FLAG_BACKUP_SEMANTICS opens a folder too.
  Handle file(CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                          FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.ok()) return {};
  std::wstring target(32768, L'\0');
  const DWORD length =
      GetFinalPathNameByHandleW(file.get(), target.data(), static_cast<DWORD>(target.size()), 0);
  if (length == 0 || length >= target.size()) return {};
  target.resize(length);
  return fs::path(target);
}

}  // namespace ostrina
