/*
 * Words the reasons for leaving out a folder entry, and turns the reason that ReadRegularFile
 * returns into an exception naming the path.
 */
#include "tools/ertkit/folder_entry.h"

#include "container/error.h"

namespace ertkit {

std::string WhyNotPacked(EntryKind kind) {
  switch (kind) {
    case EntryKind::kLink:
      return "a symbolic link, not followed";
    case EntryKind::kFifo:
      return "a FIFO, not a regular file";
    case EntryKind::kDevice:
      return "a device, not a regular file";
    case EntryKind::kSocket:
      return "a socket, not a regular file";
    // With no default case, a compiler that checks enum switches can point out a kind added
    // without a text.
    case EntryKind::kFile:
    case EntryKind::kFolder:
    case EntryKind::kOther:
      break;
  }
  return "neither a regular file nor a folder";
}

std::string ReadFolderFile(const std::filesystem::path& path) {
  std::string bytes;
  if (const std::string why = ReadRegularFile(path, &bytes); !why.empty()) {
    throw container::Error(path.string() + ": cannot read: " + why);
  }
  return bytes;
}

}  // namespace ertkit
