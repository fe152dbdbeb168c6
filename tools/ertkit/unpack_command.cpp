// unpack: a compound file as a folder tree. With --text the folder also
// holds every text stream as UTF-8 with LF line ends and the record that
// packs it back into the original file byte for byte.
#include <algorithm>
#include <cstdio>
#include <set>
#include <string>

#include "container/cfb/os.h"
#include "container/error.h"
#include "container/utf8_path.h"
#include "tools/ertkit/command_line.h"
#include "tools/ertkit/commands.h"
#include "tools/ertkit/deflate.h"
#include "tools/ertkit/element_path.h"
#include "tools/ertkit/element_tree.h"
#include "tools/ertkit/file_layout.h"
#include "tools/ertkit/folder_files.h"
#include "tools/ertkit/text_stream.h"
#include "tools/ertkit/unpack_manifest.h"
#include "tools/ertkit/usage.h"

namespace ertkit {
namespace {

namespace fs = std::filesystem;

// An unpack goes into a new or empty folder, or over an earlier unpack.
void PrepareFolder(const fs::path& dir) {
  if (!fs::exists(dir)) {
    fs::create_directories(dir);
    return;
  }
  if (!fs::is_directory(dir)) throw container::Error(dir.string() + ": not a folder");
  if (fs::is_empty(dir)) return;
  if (!fs::exists(ManifestFile(dir))) {
    throw container::Error(dir.string() +
                           ": the folder is not empty and holds no earlier unpack; "
                           "choose a new or empty folder");
  }
  for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
}

void WriteTree(const ElementTree& tree, const fs::path& dir, Manifest* manifest) {
  for (const ElementKey& key : tree.listing) {
    const ElementContent& content = tree.elements.at(key);
    const fs::path target = dir / container::PathFromUtf8(FolderPath(key));
    ManifestRecord record;
    record.storage = content.storage;
    record.clsid = content.clsid;
    if (content.storage) {
      fs::create_directories(target);
    } else {
      WriteFileBytes(target, content.bytes);
      if (manifest) {
        if (std::optional<TextView> view = DecodeTextStream(key.back(), content.bytes)) {
          WriteFileBytes(fs::path(target) += kTextSuffix, view->utf8);
          record.text = TextRecord{view->form, Crc32(content.bytes), Crc32(view->utf8)};
        }
      }
    }
    if (manifest) manifest->records.emplace_back(key, record);
  }
}

}  // namespace

int Unpack(const Args& args) {
  const CommandLine line = ParseCommandLine("unpack", args, 2, 2);
  if (line.exit) return *line.exit;
  const bool text = line.Has("--text");
  const fs::path file = container::PathFromUtf8(line.operands[0]);
  const fs::path dir = container::PathFromUtf8(line.operands[1]);
  const ElementTree tree = ReadElementTree(file);
  if (!text) {
    fs::create_directories(dir);
    WriteTree(tree, dir, nullptr);
    return 0;
  }
  PrepareFolder(dir);
  Manifest manifest;
  manifest.root_clsid = tree.root_clsid;
  WriteTree(tree, dir, &manifest);
  fs::create_directories(dir / kUnpackFolder);
  if (std::optional<FileLayout> layout = TakeLayout(ReadFileBytes(file), tree.elements)) {
    WriteFileBytes(LayoutFile(dir), SerializeLayout(*layout));
  } else {
    std::fprintf(stderr,
                 "ertkit unpack: %s: the file's layout cannot be followed; pack will write the "
                 "same elements as a new compact file\n",
                 file.string().c_str());
  }
  WriteFileBytes(ManifestFile(dir), WriteManifest(manifest));  // last: marks a whole unpack
  return 0;
}

}  // namespace ertkit
