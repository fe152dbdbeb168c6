// Windows has no openat: each name on the way is looked at before it is
// used, and any reparse point (a symbolic link, a junction, a mount point)
// is refused. A file is written into a temporary beside it, held without
// sharing, then moved over the name.
#include "container/cfb/durable.h"
#include "container/cfb/os.h"
#include "container/cfb/os_win.h"
#include "container/cfb/temporary_file.h"
#include "container/error.h"
#include "container/utf8_path.h"
#include "tools/ertkit/contained_folder.h"

// After the library's headers, whose status names its macros would take.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#undef ReplaceFile  // the library's own ReplaceFile, not the macro for ReplaceFileW

#include <algorithm>
#include <random>

namespace ertkit {

namespace {

namespace fs = std::filesystem;
using cfb::os::win::Native;

fs::path Joined(const fs::path& dir, const std::vector<std::string>& names, size_t count) {
  fs::path path = dir;
  for (size_t i = 0; i < count; ++i) path /= container::PathFromUtf8(names[i]);
  return path;
}

std::string JoinedText(const std::vector<std::string>& names, size_t count) {
  std::string path;
  for (size_t i = 0; i < count; ++i) path += (i ? "/" : "") + names[i];
  return path;
}

DWORD Attributes(const fs::path& path) { return GetFileAttributesW(Native(path).c_str()); }

constexpr char kLink[] = "a link (reparse point), which unpack neither follows nor replaces";

[[noreturn]] void Raise(const ContainedFolder& folder, std::string_view path,
                        const std::string& why) {
  throw container::Error(folder.Shown(path) + ": " + why);
}

// Checks (and with create makes) the folders of the first count names;
// false when one is missing and create is false. A write passes cleaned:
// each folder on the way not in it yet is rid of the temporaries killed
// runs left there.
bool Walk(const ContainedFolder& folder, const fs::path& dir, const std::vector<std::string>& names,
          size_t count, bool create, std::set<std::string>* cleaned = nullptr) {
  for (size_t i = 0;; ++i) {
    if (cleaned && cleaned->insert(JoinedText(names, i)).second) {
      cfb::durable::RemoveStale(Joined(dir, names, i));
    }
    if (i == count) return true;
    const fs::path path = Joined(dir, names, i + 1);
    DWORD attributes = Attributes(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      if (!create) return false;
      if (!CreateDirectoryW(Native(path).c_str(), nullptr) &&
          GetLastError() != ERROR_ALREADY_EXISTS) {
        Raise(folder, JoinedText(names, i + 1),
              "cannot make the folder: " + cfb::os::win::ErrorText(GetLastError()));
      }
      attributes = Attributes(path);
    }
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      Raise(folder, JoinedText(names, i + 1), kLink);
    }
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      Raise(folder, JoinedText(names, i + 1), "a file where a folder belongs");
    }
  }
}

}  // namespace

struct ContainedFolder::Handle {};

ContainedFolder::ContainedFolder(const fs::path& dir)
    : dir_(dir), handle_(std::make_unique<Handle>()) {
  std::error_code error;
  if (!fs::exists(dir, error)) fs::create_directories(dir);
  if (!fs::is_directory(dir)) throw container::Error(Shown("") + ": not a folder");
}

ContainedFolder::~ContainedFolder() = default;

ContainedFolder::Kind ContainedFolder::Look(std::string_view path) const {
  const std::vector<std::string> names = SplitContainedPath(path);
  if (!Walk(*this, dir_, names, names.size() - 1, false)) return Kind::kMissing;
  const DWORD attributes = Attributes(Joined(dir_, names, names.size()));
  if (attributes == INVALID_FILE_ATTRIBUTES) return Kind::kMissing;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return Kind::kLink;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? Kind::kFolder : Kind::kFile;
}

bool ContainedFolder::IsEmpty() const { return fs::is_empty(dir_); }

void ContainedFolder::CheckWritable(std::string_view path, bool folder) const {
  const Kind kind = Look(path);
  if (kind == Kind::kMissing || kind == (folder ? Kind::kFolder : Kind::kFile)) return;
  if (kind == Kind::kLink) Raise(*this, path, kLink);
  Raise(*this, path, folder ? "a file where a folder belongs" : "a folder where a file belongs");
}

std::optional<std::string> ContainedFolder::ReadFile(std::string_view path) const {
  if (Look(path) != Kind::kFile) return std::nullopt;
  const std::vector<std::string> names = SplitContainedPath(path);
  const fs::path full = Joined(dir_, names, names.size());
  cfb::os::File file;
  uint64_t size = 0;
  container::Check(cfb::os::OpenForReading(full, &file), full, "", "read file");
  container::Check(cfb::os::FileSize(file, &size), full, "", "read file");
  std::string bytes(size, '\0');
  size_t got = 0;
  container::Check(cfb::os::ReadAt(file, 0, bytes.data(), bytes.size(), &got), full, "",
                   "read file");
  bytes.resize(got);
  return bytes;
}

void ContainedFolder::MakeFolder(std::string_view path) {
  const std::vector<std::string> names = SplitContainedPath(path);
  Walk(*this, dir_, names, names.size(), true, &cleaned_);
}

void ContainedFolder::WriteFile(std::string_view path, std::string_view bytes) {
  const std::vector<std::string> names = SplitContainedPath(path);
  Walk(*this, dir_, names, names.size() - 1, true, &cleaned_);
  CheckWritable(path, false);
  const std::wstring target = Native(Joined(dir_, names, names.size()));
  const fs::path folder = Joined(dir_, names, names.size() - 1);
  // Open without sharing while it is written, so that no other run's
  // removal of stale temporaries takes it.
  static std::mt19937 random{std::random_device{}() ^ GetCurrentProcessId()};
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::wstring temp;
  HANDLE handle = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && handle == INVALID_HANDLE_VALUE; ++attempt) {
    std::string name(cfb::kTemporaryPrefix);
    for (int i = 0; i < 6; ++i) name += kLetters[random() % 36];
    name += cfb::kTemporarySuffix;
    temp = Native(folder / name);
    handle = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
    if (handle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (handle == INVALID_HANDLE_VALUE) {
    Raise(*this, JoinedText(names, names.size() - 1),
          "cannot make a temporary file: " + cfb::os::win::ErrorText(GetLastError()));
  }
  DWORD error = 0;
  for (size_t done = 0; done < bytes.size() && !error;) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1 << 30));
    DWORD wrote = 0;
    if (!::WriteFile(handle, bytes.data() + done, chunk, &wrote, nullptr)) error = GetLastError();
    done += wrote;
  }
  CloseHandle(handle);  // Windows moves no file that is open without sharing
  // The move replaces whatever has the name as a name: a link there that
  // was not seen as one (Wine shows no link to a file) is not written through.
  if (!error && !MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    error = GetLastError();
  }
  if (error) {
    DeleteFileW(temp.c_str());
    Raise(*this, path, "cannot write: " + cfb::os::win::ErrorText(error));
  }
}

void ContainedFolder::RemoveFile(std::string_view path) {
  if (Look(path) != Kind::kFile) return;
  const std::vector<std::string> names = SplitContainedPath(path);
  if (!DeleteFileW(Native(Joined(dir_, names, names.size())).c_str()) &&
      GetLastError() != ERROR_FILE_NOT_FOUND) {
    Raise(*this, path, "cannot remove: " + cfb::os::win::ErrorText(GetLastError()));
  }
}

void ContainedFolder::RemoveFolderIfEmpty(std::string_view path) {
  if (Look(path) != Kind::kFolder) return;
  const std::vector<std::string> names = SplitContainedPath(path);
  // Refused while anything is inside: what the user keeps there stays.
  RemoveDirectoryW(Native(Joined(dir_, names, names.size())).c_str());
}

}  // namespace ertkit
