/*
 * Recognizes the library's temporary files by name alone, loosely for folder searches and by exact
 * length in durable, and finds the folder a path lies in.
 */
#include "container/cfb/temporary_file.h"

#include "container/cfb/durable.h"

namespace cfb {

bool IsTemporaryFileName(std::string_view name) {
  // The strict comparison demands at least one character between prefix and suffix.
  return name.size() > kTemporaryPrefix.size() + kTemporarySuffix.size() &&
         name.substr(0, kTemporaryPrefix.size()) == kTemporaryPrefix &&
         name.substr(name.size() - kTemporarySuffix.size()) == kTemporarySuffix;
}

namespace durable {

std::filesystem::path FolderOf(const std::filesystem::path& path) {
  std::filesystem::path folder = path.parent_path();
  return folder.empty() ? std::filesystem::path(".") : folder;
}

bool IsTemporaryName(std::string_view name) {
  constexpr size_t kRandom = 6;  // mkstemps' XXXXXX
  for (const std::string_view prefix : {kTemporaryPrefix, kGroupTemporaryPrefix}) {
    // The lengths are 15 for the plain prefix and 21 for the group one.
    if (name.size() == prefix.size() + kRandom + kTemporarySuffix.size() &&
        name.starts_with(prefix) && name.ends_with(kTemporarySuffix)) {
      return true;
    }
  }
  return false;
}

}  // namespace durable
}  // namespace cfb
