// The private folder on Windows: the run's lock is its marker file, held
// open without sharing while the run lives, so that a folder whose marker
// can be deleted belongs to a run that has ended. Files are opened with
// FILE_FLAG_OPEN_REPARSE_POINT: a link in a file's place is opened itself,
// never followed.
#include <random>
#include <string>

#include "container/cfb/fault.h"
#include "container/cfb/os_win.h"
#include "container/cfb/private_folder.h"

#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <windows.h>
#undef CreateFile  // PrivateFolder's own, not the macro for CreateFileW

namespace cfb::os {
namespace {

using win::Adopt;
using win::LastError;
using win::Native;

constexpr size_t kSuffixLength = 6;

// Compares UTF-8 bytes, so that the name needs no conversion to the ANSI code page. With the
// prefix "run-" a match has 4 + 6 = 10 bytes, as in run-a1b2c3.
bool NamedLike(const std::filesystem::path& name, std::string_view prefix) {
  const std::u8string text = name.u8string();
  const std::string_view bytes(reinterpret_cast<const char*>(text.data()), text.size());
  return bytes.size() == prefix.size() + kSuffixLength && bytes.starts_with(prefix);
}

HRESULT Open(const std::filesystem::path& path, DWORD access, DWORD share, DWORD disposition,
             HRESULT otherwise, File* out) {
  const HANDLE handle = CreateFileW(Native(path).c_str(), access, share, nullptr, disposition,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastError(otherwise);
  *out = Adopt(handle, _O_BINARY);
  return out->IsOpen() ? kOk : Fault(kTooManyOpenFiles, "no file descriptor left");
}

void RemoveAll(const std::filesystem::path& path, std::string_view marker,
               std::initializer_list<std::string_view> files) {
  // A file still open without FILE_SHARE_DELETE resists deletion; RemoveDirectoryW then fails too
  // and the folder stays.
  for (std::string_view file : files) DeleteFileW(Native(path / std::string(file)).c_str());
  DeleteFileW(Native(path / std::string(marker)).c_str());
  RemoveDirectoryW(Native(path).c_str());
}

}  // namespace

HRESULT PrivateFolder::Make(const std::filesystem::path& parent, std::string_view prefix,
                            std::filesystem::path* made) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name(prefix);
    // 26 letters and 10 digits make 36, so the index runs from 0 to 35, short of the closing zero;
    // six of them give 36^6, about 2.18 billion names.
    for (size_t i = 0; i < kSuffixLength; ++i) name += kLetters[random() % 36];
    const std::filesystem::path path = parent / name;  // ASCII
    // Creating is also the test for a free name, so two runs cannot both get the same one.
    if (CreateDirectoryW(Native(path).c_str(), nullptr)) {
      *made = path;
      return kOk;
    }
    // Only a taken name is worth another try; a missing parent would fail all 100 times.
    if (GetLastError() != ERROR_ALREADY_EXISTS) return LastError(kWriteFault);
  }
  return Fault(kFileExists, "no free name");
}

HRESULT PrivateFolder::Lock(const std::filesystem::path& folder, std::string_view marker,
                            PrivateFolder* out) {
  File lock;
  // CREATE_NEW fails when the marker exists, so a second Lock of the folder is refused. Share mode
  // 0 denies deletion as well, which makes DeleteFileW in RemoveStale fail while lock_ is open.
  const HRESULT hr =
      Open(folder / std::string(marker), GENERIC_WRITE, 0, CREATE_NEW, kAccessDenied, &lock);
  if (Failed(hr)) return hr;
  out->path_ = folder;
  out->marker_ = marker;
  out->lock_ = std::move(lock);
  return kOk;
}

void PrivateFolder::RemoveEmpty(const std::filesystem::path& folder) {
  RemoveDirectoryW(Native(folder).c_str());
}

HRESULT PrivateFolder::Mark() const { return kOk; }

HRESULT PrivateFolder::CreateFile(std::string_view name, File* out) const {
  // Sharing reading lets OpenFile read the file while this handle is open.
  return Open(path_ / std::string(name), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, CREATE_NEW,
              kWriteFault, out);
}

HRESULT PrivateFolder::OpenFile(std::string_view name, File* out) const {
  // FILE_SHARE_WRITE is needed while CreateFile's handle is open: without it that handle's write
  // access would make this open a sharing violation.
  return Open(path_ / std::string(name), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
              OPEN_EXISTING, kReadFault, out);
}

void PrivateFolder::Remove(std::initializer_list<std::string_view> files) {
  // A second Remove ends here, as does one on an object that was not locked.
  if (!lock_.IsOpen()) return;
  lock_ = File();  // the marker is deleted only once closed
  RemoveAll(path_, marker_, files);
}

void PrivateFolder::RemoveStale(const std::filesystem::path& parent, std::string_view prefix,
                                std::string_view marker,
                                std::initializer_list<std::string_view> files) {
  std::error_code error;
  // After an error, such as a missing parent, the loop ends quietly and leaves the remaining
  // folders as they are.
  for (std::filesystem::directory_iterator it(parent, error), end; !error && it != end;
       it.increment(error)) {
    if (!NamedLike(it->path().filename(), prefix)) continue;
    const DWORD attributes = GetFileAttributesW(Native(it->path()).c_str());
    // A junction has the directory attribute too; going through it would delete files in the
    // folder it leads to.
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      continue;
    }
    // A live run holds its marker open: the delete fails and its folder
    // stays.
    const std::wstring marker_path = Native(it->path() / std::string(marker));
    // The delete is both the test for a live run and the first step of the removal; a folder
    // without a marker goes straight on to RemoveAll.
    if (GetFileAttributesW(marker_path.c_str()) != INVALID_FILE_ATTRIBUTES &&
        !DeleteFileW(marker_path.c_str())) {
      continue;
    }
    RemoveAll(it->path(), marker, files);
  }
}

}  // namespace cfb::os
