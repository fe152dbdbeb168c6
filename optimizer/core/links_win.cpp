/*
 * Recognises folder links by their file attributes alone.
 */
#include "optimizer/core/links.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace ostrina {

bool IsFolderLink(const std::filesystem::directory_entry& entry) {
  const DWORD attributes = GetFileAttributesW(entry.path().c_str());
  constexpr DWORD kLinkedFolder = FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY;
  // A failed query returns all bits set, which would pass the mask test, hence the check first.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & kLinkedFolder) == kLinkedFolder;
}

}  // namespace ostrina
