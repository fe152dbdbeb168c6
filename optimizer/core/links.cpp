#include "optimizer/core/links.h"

#include <system_error>

namespace ostrina {

bool IsFolderLink(const std::filesystem::directory_entry& entry) {
  std::error_code error;
  return entry.is_symlink(error) && std::filesystem::is_directory(entry.path(), error);
}

uint64_t HardLinkCount(const std::filesystem::path& file) {
  std::error_code error;
  const uintmax_t count = std::filesystem::hard_link_count(file, error);
  return error ? 1 : count;
}

}  // namespace ostrina
