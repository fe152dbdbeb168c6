#include "exporter/core/safe_name.h"

namespace karvel {

bool IsSafeFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char c : name) {
    const auto code = static_cast<unsigned char>(c);
    if (code < 32 || code == 127) return false;
    // ':' makes "C:name" a drive-relative path on Windows.
    if (c == '/' || c == '\\' || c == ':') return false;
  }
  return true;
}

}  // namespace karvel
