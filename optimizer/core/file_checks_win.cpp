// What the optimizer asks Windows about a file: attributes, the number of
// its names, whether it may be opened for reading or writing.
#include <string>
#include <system_error>

#include "container/utf8_path.h"
#include "optimizer/core/file_checks.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace ostrina {
namespace {

namespace fs = std::filesystem;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::string SystemWords(DWORD error) {
  return std::system_category().message(static_cast<int>(error));
}

// Whether the file opens with the access asked; a sharing violation is no
// want of rights.
bool MayOpen(const fs::path& path, DWORD access) {
  const HANDLE file =
      CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError() != ERROR_ACCESS_DENIED;
  CloseHandle(file);
  return true;
}

}  // namespace

PathInfo InspectPath(const std::string& path_utf8) {
  const fs::path path = container::PathFromUtf8(path_utf8);
  PathInfo info;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    info.kind = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? PathKind::kMissing
                                                                               : PathKind::kUnknown;
    info.error = SystemWords(error);
    return info;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    info.kind = PathKind::kOther;
    return info;
  }
  // Opened without access, which follows a link and takes no share mode.
  const HANDLE file = CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    info.kind = PathKind::kUnknown;
    info.error = SystemWords(GetLastError());
    return info;
  }
  BY_HANDLE_FILE_INFORMATION facts;
  const bool known = GetFileInformationByHandle(file, &facts) != 0;
  const DWORD type = GetFileType(file);
  CloseHandle(file);
  info.kind = type == FILE_TYPE_DISK ? PathKind::kRegularFile : PathKind::kOther;
  if (known) info.links = facts.nNumberOfLinks;
  return info;
}

AccessDenial WhyAccessDenied(const std::string& path_utf8) {
  const fs::path path = container::PathFromUtf8(path_utf8);
  if (!MayOpen(path, GENERIC_READ)) return AccessDenial::kUnreadable;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
    return AccessDenial::kReadOnly;
  }
  if (!MayOpen(path, GENERIC_WRITE)) return AccessDenial::kFileNotWritable;
  // The folder's rights show only when a file is created in it, which the
  // rewrite's own error then tells.
  return AccessDenial::kUnknown;
}

}  // namespace ostrina
