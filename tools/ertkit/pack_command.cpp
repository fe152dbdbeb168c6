// pack: a folder tree as a compound file; a folder of unpack --text is
// packed back into the original file byte for byte where nothing was edited.
// The file is made whole in memory and put in place only whole: a failure
// leaves FILE as it was.
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

#include "container/error.h"
#include "container/utf8_path.h"
#include "tools/ertkit/command_line.h"
#include "tools/ertkit/commands.h"
#include "tools/ertkit/deflate.h"
#include "tools/ertkit/element_path.h"
#include "tools/ertkit/element_tree.h"
#include "tools/ertkit/file_layout.h"
#include "tools/ertkit/folder_entry.h"
#include "tools/ertkit/folder_files.h"
#include "tools/ertkit/layout_file.h"
#include "tools/ertkit/pack_entry_rules.h"
#include "tools/ertkit/source_commands.h"
#include "tools/ertkit/text_stream.h"
#include "tools/ertkit/unpack_manifest.h"
#include "tools/ertkit/usage.h"

namespace ertkit {
namespace {

namespace fs = std::filesystem;

struct FolderStream {
  std::optional<fs::path> raw, view;
};

struct LeftOut {
  fs::path path;
  std::string why;
};

// The elements of a folder: storages for folders, streams for regular files
// (and, with a manifest, the readable texts beside them). Links, FIFOs,
// devices, hidden entries and, with a manifest, files that belong to no
// element are left out, each with its reason.
class FolderScan {
 public:
  explicit FolderScan(const Manifest* manifest) : manifest_(manifest) {
    if (manifest) {
      for (const auto& [key, record] : manifest->records) records_[key] = &record;
    }
  }

  void Scan(const fs::path& dir, const ElementKey& parent) {
    if (parent.size() > kMaxFolderDepth)
      throw container::Error(dir.string() + ": folders nested too deep");
    std::vector<fs::directory_entry> entries(fs::directory_iterator(dir), {});
    std::sort(entries.begin(), entries.end());
    for (const fs::directory_entry& entry : entries) Take(entry.path(), parent);
  }

  const std::map<ElementKey, const ManifestRecord*>& Records() const { return records_; }

  ElementTree tree;
  std::map<ElementKey, FolderStream> streams;
  std::vector<LeftOut> left_out;

 private:
  void Take(const fs::path& path, const ElementKey& parent) {
    const std::string file_name = container::PathToUtf8(path.filename());
    if (parent.empty() && manifest_ && file_name == kUnpackFolder) return;
    const EntryKind kind = KindOfEntry(path);
    if (kind != EntryKind::kFile && kind != EntryKind::kFolder) {
      left_out.push_back({path, WhyNotPacked(kind)});
      return;
    }
    if (IsHiddenName(file_name)) {
      left_out.push_back({path, "a hidden name (no element's file starts with a dot)"});
      return;
    }
    const bool folder = kind == EntryKind::kFolder;
    const bool view = !folder && manifest_ && file_name.size() > 4 &&
                      container::PathFromUtf8(file_name).extension() == kTextSuffix;
    const std::string element_file = view ? file_name.substr(0, file_name.size() - 4) : file_name;
    ElementKey key = parent;
    key.push_back(DecodeElementName(element_file));
    if (view && Listed(key, false, false) && !Listed(key, false, true)) {
      left_out.push_back({path, "beside a stream that the manifest records as no text"});
      return;
    }
    if (!Listed(key, folder, view)) {
      std::optional<std::string> why = manifest_ ? WhyNoNewElement(file_name) : std::nullopt;
      if (!why) why = WhyNoElementName(element_file);
      if (why && !manifest_) throw container::Error(path.string() + ": " + *why);
      if (why) {
        left_out.push_back({path, *why});
        return;
      }
    }
    if (folder) {
      ElementContent storage;
      storage.storage = true;
      if (!tree.elements.emplace(key, storage).second) {
        throw container::Error(path.string() + ": a second file for the element");
      }
      Scan(path, key);
      return;
    }
    std::optional<fs::path>& slot = view ? streams[key].view : streams[key].raw;
    if (slot) throw container::Error(path.string() + ": a second file for the element");
    slot = path;
  }

  // Whether the manifest lists the element of an entry of this kind.
  bool Listed(const ElementKey& key, bool folder, bool view) const {
    const auto record = records_.find(key);
    if (record == records_.end()) return false;
    if (folder) return record->second->storage;
    return !record->second->storage && (!view || record->second->text);
  }

  const Manifest* manifest_;
  std::map<ElementKey, const ManifestRecord*> records_;
};

// A stream's bytes: the raw file, unless only its readable text was edited.
// A text that an editor saved with CR LF line ends or a byte-order mark
// reads as the same text.
std::string StreamBytes(const ElementKey& key, const FolderStream& files,
                        const std::optional<TextRecord>& record) {
  if (!files.view) return ReadFolderFile(*files.raw);
  const std::string saved = ReadFolderFile(*files.view);
  const std::string view = TextFromEditor(saved);
  const TextForm form = record ? record->form : DefaultTextForm(key.back());
  if (!files.raw) return EncodeTextStream(form, view, files.view->string());
  std::string raw = ReadFolderFile(*files.raw);
  const bool view_edited =
      !record || (Crc32(saved) != record->view_crc && Crc32(view) != record->view_crc);
  const bool raw_edited = !record || Crc32(raw) != record->raw_crc;
  if (!view_edited) return raw;
  if (raw_edited) {
    throw container::Error(files.raw->string() + " and " + files.view->string() +
                           " were both changed; keep the change in one of them");
  }
  return EncodeTextStream(form, view, files.view->string());
}

ElementTree TreeOfFolder(FolderScan& scan, const fs::path& dir, const Manifest* manifest) {
  ElementTree& tree = scan.tree;
  if (manifest) tree.root_clsid = manifest->root_clsid;
  const auto& records = scan.Records();
  for (const auto& [key, files] : scan.streams) {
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
  return std::move(tree);
}

// Prints one line for each entry left out; with strict they stop the pack.
void ReportLeftOut(const std::vector<LeftOut>& left_out, bool strict, const fs::path& dir) {
  for (const LeftOut& entry : left_out) {
    std::fprintf(stderr, "ertkit pack: %s: %s: %s\n", entry.path.string().c_str(),
                 strict ? "not an element" : "left out", entry.why.c_str());
  }
  if (strict && !left_out.empty()) {
    throw container::Error(dir.string() + ": " + std::to_string(left_out.size()) +
                           " entries are no elements (--strict); FILE not written");
  }
}

// The records of unpack --text, read only from the folder itself.
std::optional<Manifest> ReadRecords(const fs::path& dir) {
  const fs::path records = dir / kUnpackFolder;
  const EntryKind kind = KindOfEntry(records);
  if (kind == EntryKind::kOther) return std::nullopt;  // no records: a plain folder
  if (kind != EntryKind::kFolder) {
    if (kind == EntryKind::kFile) return std::nullopt;
    throw container::Error(records.string() + ": " + WhyNotPacked(kind));
  }
  if (KindOfEntry(ManifestFile(dir)) == EntryKind::kOther) return std::nullopt;
  return ReadManifest(ReadFolderFile(ManifestFile(dir)), ManifestFile(dir));
}

}  // namespace

int Pack(const Args& args) {
  const CommandLine line = ParseCommandLine("pack", args, 2, 2);
  if (line.exit) return *line.exit;
  const bool strict = line.Has("--strict");
  const fs::path dir = container::PathFromUtf8(line.operands[0]);
  const fs::path file = container::PathFromUtf8(line.operands[1]);
  if (!fs::is_directory(dir)) throw container::Error(dir.string() + ": not a folder");
  if (IsSourceTree(dir)) return PackSource(dir, file, strict);
  const std::optional<Manifest> manifest = ReadRecords(dir);
  FolderScan scan(manifest ? &*manifest : nullptr);
  scan.Scan(dir, {});
  ReportLeftOut(scan.left_out, strict, dir);
  const ElementTree tree = TreeOfFolder(scan, dir, manifest ? &*manifest : nullptr);
  if (manifest) {
    if (const std::optional<std::string> bytes = FileOfLayout(dir, tree, file)) {
      ReplaceWholeFile(file, *bytes);
      return 0;
    }
  }
  WriteElementTree(tree, file);
  return 0;
}

}  // namespace ertkit
