/*
 * Tells folder links from other entries by testing the entry, then its target; errors give false.
 */
#include "optimizer/core/links.h"

#include <system_error>

namespace ostrina {

bool IsFolderLink(const std::filesystem::directory_entry& entry) {
  std::error_code error;
  return entry.is_symlink(error) && std::filesystem::is_directory(entry.path(), error);
}

}  // namespace ostrina
