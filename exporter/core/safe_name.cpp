#include "exporter/core/safe_name.h"

#include "container/windows_file_name.h"

namespace karvel {

bool IsSafeFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char c : name) {
    const auto code = static_cast<unsigned char>(c);
    if (code < 32 || code == 127) return false;
    // ':' makes "C:name" a drive-relative path on Windows.
    if (c == '/' || c == '\\' || c == ':') return false;
  }
#ifdef _WIN32
  // What Windows refuses, or opens as a device instead of a file.
  for (const char c : name) {
    if (container::IsWindowsReservedSign(c)) return false;
  }
  if (container::IsWindowsDeviceName(name)) return false;
#endif
  return true;
}

}  // namespace karvel
