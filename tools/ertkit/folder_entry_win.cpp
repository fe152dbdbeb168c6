#include <string>
#include <system_error>

#include "tools/ertkit/folder_entry.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace ertkit {
namespace {

std::string LastError() { return std::system_category().message(static_cast<int>(GetLastError())); }

}  // namespace

// Windows has no FIFOs among a folder's entries; a reparse point (a symbolic
// link, a junction, a mount point) is taken for a link.
EntryKind KindOfEntry(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return EntryKind::kOther;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return EntryKind::kLink;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::kFolder;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return EntryKind::kDevice;
  return EntryKind::kFile;
}

std::string ReadRegularFile(const std::filesystem::path& path, std::string* bytes) {
  // The link itself is opened, not its target, and then refused.
  const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastError();
  BY_HANDLE_FILE_INFORMATION info;
  std::string why;
  if (!GetFileInformationByHandle(handle, &info)) {
    why = LastError();
  } else if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    why = WhyNotPacked(EntryKind::kLink);
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
             GetFileType(handle) != FILE_TYPE_DISK) {
    why = "not a regular file";
  } else {
    bytes->reserve(static_cast<size_t>(uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow));
    char buffer[1 << 16];
    for (DWORD got = 0;; bytes->append(buffer, got)) {
      if (!ReadFile(handle, buffer, sizeof buffer, &got, nullptr)) {
        why = LastError();
        break;
      }
      if (got == 0) break;
    }
  }
  CloseHandle(handle);
  return why;
}

}  // namespace ertkit
