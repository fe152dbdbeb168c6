// The backups' copies on Windows: CreateFileW, FlushFileBuffers and moves
// that write through; a move without MOVEFILE_REPLACE_EXISTING never
// replaces an existing backup.
#include <cwchar>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

#include "container/cfb/durable.h"
#include "container/cfb/os.h"
#include "container/cfb/temporary_file.h"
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

// A new file beside `to` that nobody else has, named as the library names
// its temporaries, so that a later run's clean-up removes it when this run is
// killed: while it is open here without sharing, that clean-up cannot. *name
// gets its path.
HANDLE CreateBeside(const fs::path& to, fs::path* name) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string letters(cfb::kTemporaryPrefix);
    for (int i = 0; i < 6; ++i) letters += kLetters[random() % (sizeof kLetters - 1)];
    letters += cfb::kTemporarySuffix;
    *name = to.parent_path() / letters;
    const HANDLE file = CreateFileW(name->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
  }
  return INVALID_HANDLE_VALUE;
}

// Writes from's bytes into a new temporary file beside `to`, flushed to
// disk; gives its path through *temporary, or the failure.
std::string WriteTemporary(const fs::path& from, const fs::path& to, fs::path* temporary) {
  Handle in(CreateFileW(from.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!in.ok()) return Why("cannot read " + from.string());
  if (GetFileType(in.get()) != FILE_TYPE_DISK)
    return "cannot read " + from.string() + ": not a regular file";
  fs::path name;
  Handle out(CreateBeside(to, &name));
  if (!out.ok()) return Why("cannot create a file in " + to.parent_path().string());
  auto fail = [&](const std::string& what) {
    const std::string why = Why(what);
    out.Close();
    DeleteFileW(name.c_str());
    return why;
  };
  std::string buffer(1 << 16, '\0');
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(in.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
      return fail("cannot read " + from.string());
    }
    if (got == 0) break;
    DWORD put = 0;
    if (!WriteFile(out.get(), buffer.data(), got, &put, nullptr) || put != got) {
      return fail("cannot write " + name.string());
    }
  }
  if (!FlushFileBuffers(out.get()) || !out.Close()) return fail("cannot write " + name.string());
  *temporary = name;
  return "";
}

}  // namespace

std::string CopyNoReplace(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::create_directories(to.parent_path(), error);
  if (error) return "cannot create " + to.parent_path().string() + ": " + error.message();
  if (GetFileAttributesW(to.c_str()) != INVALID_FILE_ATTRIBUTES) return kExists;
  fs::path temporary;
  if (std::string why = WriteTemporary(from, to, &temporary); !why.empty()) return why;
  // Without MOVEFILE_REPLACE_EXISTING the move refuses an existing name: a
  // backup is never replaced.
  if (!MoveFileExW(temporary.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
    const DWORD move_error = GetLastError();
    DeleteFileW(temporary.c_str());
    if (move_error == ERROR_ALREADY_EXISTS || move_error == ERROR_FILE_EXISTS) return kExists;
    return Why("cannot create " + to.string(), move_error);
  }
  return "";
}

std::string AppendDurably(const fs::path& file, const std::string& line) {
  if (IsLink(file)) return "cannot write " + file.string() + ": it is a link";
  Handle log(CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!log.ok()) return Why("cannot open " + file.string());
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
