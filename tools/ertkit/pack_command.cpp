// pack: a folder tree as a compound file; a folder of unpack --text is
// packed back into the original file byte for byte where nothing was edited.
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

struct FolderStream {
  std::optional<fs::path> raw, view;
};

// The elements of a folder: storages for folders, streams for files (and,
// with a manifest, the readable texts beside them).
void ScanFolder(const fs::path& dir, const ElementKey& parent, bool texts, ElementTree& tree,
                std::map<ElementKey, FolderStream>& streams) {
  if (parent.size() > kMaxFolderDepth)
    throw container::Error(dir.string() + ": folders nested too deep");
  std::vector<fs::directory_entry> entries(fs::directory_iterator(dir), {});
  std::sort(entries.begin(), entries.end());
  for (const fs::directory_entry& entry : entries) {
    std::string file_name = entry.path().filename().string();
    if (parent.empty() && texts && file_name == kUnpackFolder) continue;
    const fs::file_status status = entry.symlink_status();
    if (fs::is_directory(status)) {
      ElementKey key = parent;
      key.push_back(DecodeElementName(file_name));
      ElementContent storage;
      storage.storage = true;
      if (!tree.elements.emplace(key, storage).second) {
        throw container::Error(entry.path().string() + ": a second file for the element");
      }
      ScanFolder(entry.path(), key, texts, tree, streams);
      continue;
    }
    if (fs::is_symlink(status) && fs::is_directory(entry.status())) {
      throw container::Error(entry.path().string() + ": a link to a folder is not packed");
    }
    const bool view = texts && file_name.size() > 4 &&
                      container::PathFromUtf8(file_name).extension() == kTextSuffix;
    if (view) file_name.resize(file_name.size() - 4);
    ElementKey key = parent;
    key.push_back(DecodeElementName(file_name));
    std::optional<fs::path>& slot = view ? streams[key].view : streams[key].raw;
    if (slot) throw container::Error(entry.path().string() + ": a second file for the element");
    slot = entry.path();
  }
}

// A stream's bytes: the raw file, unless only its readable text was edited.
std::string StreamBytes(const ElementKey& key, const FolderStream& files,
                        const std::optional<TextRecord>& record) {
  if (!files.view) return ReadFileBytes(*files.raw);
  const std::string view = ReadFileBytes(*files.view);
  const TextForm form = record ? record->form : DefaultTextForm(key.back());
  if (!files.raw) return EncodeTextStream(form, view, files.view->string());
  std::string raw = ReadFileBytes(*files.raw);
  const bool view_edited = !record || Crc32(view) != record->view_crc;
  const bool raw_edited = !record || Crc32(raw) != record->raw_crc;
  if (!view_edited) return raw;
  if (raw_edited) {
    throw container::Error(files.raw->string() + " and " + files.view->string() +
                           " were both changed; keep the change in one of them");
  }
  return EncodeTextStream(form, view, files.view->string());
}

ElementTree TreeOfFolder(const fs::path& dir, const Manifest* manifest) {
  ElementTree tree;
  std::map<ElementKey, FolderStream> streams;
  ScanFolder(dir, {}, manifest != nullptr, tree, streams);
  std::map<ElementKey, const ManifestRecord*> records;
  if (manifest) {
    tree.root_clsid = manifest->root_clsid;
    for (const auto& [key, record] : manifest->records) records[key] = &record;
  }
  for (const auto& [key, files] : streams) {
    auto record = records.find(key);
    const bool known = record != records.end();
    ElementContent& content = tree.elements[key];
    if (content.storage) {
      throw container::Error(dir.string() + ": " + FolderPath(key) + " is a folder and a file");
    }
    content.bytes = StreamBytes(key, files, known ? record->second->text : std::nullopt);
  }
  for (auto& [key, content] : tree.elements) {
    auto record = records.find(key);
    if (content.storage && record != records.end()) content.clsid = record->second->clsid;
  }
  return tree;
}

}  // namespace

int Pack(const Args& args) {
  const CommandLine line = ParseCommandLine("pack", args, 2, 2);
  if (line.exit) return *line.exit;
  const fs::path dir = container::PathFromUtf8(line.operands[0]);
  const fs::path file = container::PathFromUtf8(line.operands[1]);
  if (!fs::is_directory(dir)) throw container::Error(dir.string() + ": not a folder");
  std::optional<Manifest> manifest;
  if (fs::exists(ManifestFile(dir))) {
    manifest = ReadManifest(ReadFileBytes(ManifestFile(dir)), ManifestFile(dir));
  }
  const ElementTree tree = TreeOfFolder(dir, manifest ? &*manifest : nullptr);
  if (manifest && fs::exists(LayoutFile(dir))) {
    const std::optional<FileLayout> layout = ParseLayout(ReadFileBytes(LayoutFile(dir)));
    if (!layout) throw container::MakeError(LayoutFile(dir), "", "not a layout of ertkit unpack");
    if (std::optional<std::string> bytes = ApplyLayout(*layout, tree.elements)) {
      const cfb::HRESULT hr = cfb::os::ReplaceFile(file, [&bytes](cfb::os::File& out) {
        return cfb::os::WriteAt(out, 0, bytes->data(), bytes->size());
      });
      container::Check(hr, file, "", "write compound file");
      return 0;
    }
  }
  WriteElementTree(tree, file);
  return 0;
}

}  // namespace ertkit
