// The staging folder on Windows. The run's lock is its marker file, held
// open without sharing while the run lives: a folder whose marker can be
// deleted belongs to a run that has ended. The pack is read and written
// through the C runtime's descriptors over wide-character opens.
#include <fcntl.h>
#include <io.h>

#include <random>
#include <system_error>

#include "container/error.h"
#include "container/utf8_path.h"
#include "exporter/core/staging_folder.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace karvel {
namespace {

namespace fs = std::filesystem;

constexpr size_t kSuffixLength = 6;

std::string Cause(const std::string& what, DWORD error = GetLastError()) {
  return what + ": " + std::system_category().message(static_cast<int>(error));
}

bool LooksLikeOurs(const std::string& name) {
  const std::string_view prefix = StagingFolder::kPrefix;
  return name.size() == prefix.size() + kSuffixLength && name.starts_with(prefix);
}

// A descriptor over a new handle; -1 when either fails.
int Open(const fs::path& path, DWORD access, DWORD share, DWORD disposition) {
  const HANDLE handle = CreateFileW(path.c_str(), access, share, nullptr, disposition,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return -1;
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
  if (fd < 0) CloseHandle(handle);
  return fd;
}

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// Removes what this program writes in a staging folder, then the folder;
// anything else in it keeps the folder (RemoveDirectoryW fails on it).
void RemoveOwnFiles(const fs::path& path) {
  DeleteFileW((path / StagingFolder::kPackName).c_str());
  DeleteFileW((path / StagingFolder::kMarkerName).c_str());
  RemoveDirectoryW(path.c_str());
}

}  // namespace

std::unique_ptr<StagingFolder> StagingFolder::Create(const fs::path& parent) {
  std::random_device random;
  std::string cause = "no free name";
  for (int attempt = 0; attempt < 100; ++attempt) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = kPrefix;
    for (size_t i = 0; i < kSuffixLength; ++i) name += kLetters[random() % 36];
    const fs::path path = parent / name;
    if (!CreateDirectoryW(path.c_str(), nullptr)) {
      if (GetLastError() == ERROR_ALREADY_EXISTS) continue;
      throw container::MakeError(parent, "",
                                 Cause("cannot create a private folder for the pictures"));
    }
    // The marker, held without sharing, is the run's lock.
    const int marker = Open(path / kMarkerName, GENERIC_WRITE, 0, CREATE_NEW);
    if (marker < 0) {
      cause = Cause("cannot lock the private folder for the pictures");
      RemoveDirectoryW(path.c_str());
      continue;
    }
    std::unique_ptr<StagingFolder> folder(new StagingFolder(path, marker));
    folder->pack_fd_ =
        Open(path / kPackName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, CREATE_NEW);
    if (folder->pack_fd_ >= 0) return folder;
    cause = Cause("cannot create the staging files in " + container::PathToUtf8(path));
  }
  throw container::MakeError(parent, "", cause);
}

void StagingFolder::RemoveStale(const fs::path& parent) {
  std::error_code error;
  for (fs::directory_iterator it(parent, error), end; !error && it != end; it.increment(error)) {
    if (!LooksLikeOurs(container::PathToUtf8(it->path().filename()))) continue;
    const DWORD attributes = GetFileAttributesW(it->path().c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      continue;
    }
    // A live run holds its marker open: the delete fails and its folder
    // stays. Without a marker the folder goes only when empty.
    const fs::path marker = it->path() / kMarkerName;
    if (GetFileAttributesW(marker.c_str()) != INVALID_FILE_ATTRIBUTES &&
        !DeleteFileW(marker.c_str())) {
      continue;
    }
    RemoveOwnFiles(it->path());
  }
}

StagingFolder::~StagingFolder() {
  if (pack_fd_ >= 0) _close(pack_fd_);
  if (dir_fd_ >= 0) _close(dir_fd_);
  RemoveOwnFiles(path_);
}

std::string StagingFolder::Flush() {
  size_t done = 0;
  while (done < buffer_.size()) {
    OVERLAPPED at = {};
    const uint64_t position = written_ + done;
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    const DWORD ask = static_cast<DWORD>(std::min<size_t>(buffer_.size() - done, 1u << 30));
    DWORD put = 0;
    if (!WriteFile(HandleOf(pack_fd_), buffer_.data() + done, ask, &put, &at)) {
      failure_ = Cause("cannot write " + container::PathToUtf8(PackPath()));
      return failure_;
    }
    done += put;
  }
  written_ += buffer_.size();
  buffer_.clear();
  return "";
}

std::string StagingFolder::Read(uint64_t offset, uint64_t size, std::string* bytes) const {
  const std::string pack = container::PathToUtf8(PackPath());
  const int fd = Open(PackPath(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  if (fd < 0) return Cause("cannot open " + pack);
  std::string cause;
  LARGE_INTEGER length;
  if (!GetFileSizeEx(HandleOf(fd), &length)) {
    cause = Cause("cannot read " + pack);
  } else if (GetFileType(HandleOf(fd)) != FILE_TYPE_DISK ||
             static_cast<uint64_t>(length.QuadPart) < offset + size) {
    cause = pack + " has been cut short or replaced";
  } else {
    bytes->resize(size);
    size_t done = 0;
    while (done < size && cause.empty()) {
      OVERLAPPED at = {};
      const uint64_t position = offset + done;
      at.Offset = static_cast<DWORD>(position);
      at.OffsetHigh = static_cast<DWORD>(position >> 32);
      const DWORD ask = static_cast<DWORD>(std::min<uint64_t>(size - done, 1u << 30));
      DWORD got = 0;
      if (!ReadFile(HandleOf(fd), bytes->data() + done, ask, &got, &at)) {
        cause = Cause("cannot read " + pack);
      } else if (got == 0) {
        cause = pack + " has been cut short";
      }
      done += got;
    }
  }
  _close(fd);
  return cause;
}

}  // namespace karvel
