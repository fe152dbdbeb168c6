// Windows has no openat: each name on the way is looked at before it is
// used, and any reparse point (a symbolic link, a junction, a mount point)
// is refused. A file is written into the durable-replace engine's
// temporary beside it and landed over the name.
#include "container/cfb/durable.h"
#include "container/cfb/os.h"
#include "container/cfb/os_win.h"
#include "container/error.h"
#include "container/utf8_path.h"
#include "tools/ertkit/contained_folder.h"

// After the library's headers, whose status names its macros would take.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#undef ReplaceFile  // the library's own ReplaceFile, not the macro for ReplaceFileW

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
  // The engine's temporary beside the name, open without sharing while it
  // is written so that no other run's removal of stale temporaries takes
  // it; landed only over the file looked at here, replacing the name: a
  // hard link elsewhere keeps its bytes, a link there is not written
  // through.
  cfb::durable::Target target;
  cfb::HRESULT hr = cfb::durable::Resolve(Joined(dir_, names, names.size()),
                                          cfb::durable::Links::kReplaceName, nullptr, &target);
  cfb::durable::Temporary temp;
  if (cfb::Succeeded(hr)) {
    hr = cfb::durable::Temporary::Create(Joined(dir_, names, names.size() - 1), &temp);
    if (cfb::Failed(hr)) {
      Raise(*this, JoinedText(names, names.size() - 1),
            "cannot make a temporary file: " + cfb::FailureDetail(hr));
    }
  }
  if (cfb::Succeeded(hr)) hr = cfb::os::WriteAt(temp.file(), 0, bytes.data(), bytes.size());
  if (cfb::Succeeded(hr)) hr = temp.TakePermissions(target);
  if (cfb::Succeeded(hr)) hr = temp.Land(target, nullptr);
  if (cfb::Failed(hr)) {
    const std::string detail = cfb::FailureDetail(hr);
    Raise(*this, path, "cannot write: " + (detail.empty() ? cfb::StatusText(hr) : detail));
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
