// The size check on Windows: CreateFileW for reading and writing, sharing
// reading and writing with others, as the check is defined.
#include <string>

#include "container/error.h"
#include "optimizer/core/file_size.h"

// After the library's headers, whose status names <windows.h> would take
// for its macros.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace ostrina {
namespace {

std::string IoErrorText(DWORD error) {
  switch (error) {
    case ERROR_ACCESS_DENIED:
      return "File access denied";
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return "File not found";
    default:
      return "I/O error " + std::to_string(error);
  }
}

[[noreturn]] void RaiseIoError(const std::filesystem::path& path, DWORD error) {
  throw container::MakeError(path, "", "cannot measure the file size: " + IoErrorText(error));
}

}  // namespace

int64_t MeasureFileSize(const std::filesystem::path& path) {
  const HANDLE file =
      CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) RaiseIoError(path, GetLastError());
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file, &size)) {
    const DWORD error = GetLastError();
    CloseHandle(file);
    RaiseIoError(path, error);
  }
  if (!CloseHandle(file)) RaiseIoError(path, GetLastError());
  return static_cast<int64_t>(size.QuadPart);
}

}  // namespace ostrina
