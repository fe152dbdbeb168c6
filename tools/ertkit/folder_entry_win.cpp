#include <windows.h>

#include "container/error.h"
#include "tools/ertkit/folder_entry.h"

namespace ertkit {

// Windows has no FIFOs or devices among a folder's entries; a reparse point
// (a symbolic link, a junction, a mount point) is taken for a link.
EntryKind KindOfEntry(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.wstring().c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return EntryKind::kOther;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return EntryKind::kLink;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::kFolder;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return EntryKind::kDevice;
  return EntryKind::kFile;
}

std::string ReadFolderFile(const std::filesystem::path& path) {
  auto fail = [&path](const std::string& cause) {
    return container::Error(path.string() + ": cannot read: " + cause);
  };
  // The link itself is opened, not its target, and then refused.
  const HANDLE handle = CreateFileW(
      path.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw fail("error " + std::to_string(GetLastError()));
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = GetFileInformationByHandle(handle, &info) != 0;
  std::string cause;
  if (!known) {
    cause = "error " + std::to_string(GetLastError());
  } else if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    cause = WhyNotPacked(EntryKind::kLink);
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
             GetFileType(handle) != FILE_TYPE_DISK) {
    cause = "not a regular file";
  }
  std::string bytes;
  if (cause.empty()) {
    bytes.reserve((static_cast<size_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    char buffer[1 << 16];
    for (DWORD got = 0;; bytes.append(buffer, got)) {
      if (!ReadFile(handle, buffer, sizeof buffer, &got, nullptr)) {
        cause = "error " + std::to_string(GetLastError());
        break;
      }
      if (got == 0) break;
    }
  }
  CloseHandle(handle);
  if (!cause.empty()) throw fail(cause);
  return bytes;
}

}  // namespace ertkit
