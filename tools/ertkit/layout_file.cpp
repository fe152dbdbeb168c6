/*
 * Rebuilds a file from the folder's recorded layout and returns it only after reading it back and
 * comparing it with the tree. A result of nothing tells the caller to go on without the layout.
 */
#include "tools/ertkit/layout_file.h"

#include <cstdio>

#include "container/error.h"
#include "tools/ertkit/file_layout.h"
#include "tools/ertkit/folder_entry.h"
#include "tools/ertkit/folder_files.h"

namespace ertkit {

namespace fs = std::filesystem;

std::optional<std::string> FileOfLayout(const fs::path& dir, const ElementTree& tree,
                                        const fs::path& file) {
  const fs::path layout_file = LayoutFile(dir);
  if (KindOfEntry(layout_file) == EntryKind::kOther) return std::nullopt;
  // This stands outside the try block below, so an error raised while reading the record reaches
  // the caller instead of becoming a warning.
  const std::optional<FileLayout> layout = ParseLayout(ReadFolderFile(layout_file));
  auto warn = [&layout_file](const std::string& why) {
    std::fprintf(stderr, "ertkit pack: %s: %s; writing a new compact file instead\n",
                 layout_file.string().c_str(), why.c_str());
  };
  if (!layout) {
    warn("not a layout of ertkit unpack");
    return std::nullopt;
  }
  // Nothing when a stream's size or the elements changed: the usual case
  // after an edit.
  std::optional<std::string> bytes = ApplyLayout(*layout, tree.elements);
  if (!bytes) return std::nullopt;
  try {
    if (SameElements(ReadElementTree(*bytes, file), tree)) return bytes;
    warn("the file it gives holds other elements, bytes or class ids than the folder");
  } catch (const container::Error& error) {
    // Only container::Error counts as an unreadable result; other exceptions pass through.
    warn(std::string("the file it gives cannot be read back: ") + error.what());
  }
  return std::nullopt;
}

}  // namespace ertkit
