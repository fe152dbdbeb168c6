// unpack --source: the tree is planned whole in memory, checked for links and
// wrong kinds of entries, then written a file at a time through the
// contained folder (no link followed, each file whole).
#include <cstdio>

#include "container/error.h"
#include "tools/ertkit/commands.h"
#include "tools/ertkit/contained_folder.h"
#include "tools/ertkit/earlier_unpack.h"
#include "tools/ertkit/file_layout.h"
#include "tools/ertkit/folder_files.h"
#include "tools/ertkit/source_commands.h"
#include "tools/ertkit/source_tree.h"

namespace ertkit {

namespace fs = std::filesystem;

namespace {

// The files an earlier unpack --source wrote, as far as its record and its
// Конфигурация.txt tell.
std::vector<std::string> EarlierFiles(const ContainedFolder& folder, const std::string& record) {
  const SourceManifest earlier = ReadSourceManifest(record, folder.Shown(kSourceManifestPath));
  std::vector<std::string> files;
  for (const SourceRecord& entry : earlier.records) {
    if (entry.kind == SourceKind::kStorage) continue;
    files.push_back(entry.path);
    if (entry.compression.kept)
      files.push_back(kKeptFolder + "/" + KeptFileName(entry.compression.bytes_crc));
    if (entry.kind != SourceKind::kMetadata) continue;
    const std::optional<std::string> text = folder.ReadFile(entry.path);
    if (!text) continue;
    bool quoted = false;
    for (size_t at = 0; at < text->size(); ++at) {
      const char c = (*text)[at];
      if (c == '"') quoted = !quoted;
      if (quoted || c != '@') continue;
      const size_t end = text->find_first_of(",{}\r\n", at);
      const std::string object = text->substr(at + 1, end - at - 1);
      try {
        SplitContainedPath(object);
        files.push_back(object + "/Описание.txt");
      } catch (const container::Error&) {
      }
    }
  }
  files.push_back(kLayoutPath);
  files.push_back(kSourceManifestPath);
  return files;
}

}  // namespace

int UnpackSource(const fs::path& file, const fs::path& dir, bool force) {
  const std::string bytes = ReadFileBytes(file);
  const ElementTree tree = ReadElementTree(bytes, file);
  SourcePlan plan = PlanSource(tree);
  if (std::optional<FileLayout> layout = TakeLayout(bytes, tree.elements)) {
    // Before the record, which comes last and marks a whole unpack.
    plan.files.insert(plan.files.end() - 1,
                      {kLayoutPath, plan.made.emplace_back(SerializeLayout(*layout))});
  } else {
    std::fprintf(stderr,
                 "ertkit unpack: %s: the file's layout cannot be followed; pack will write the "
                 "same elements as a new compact file\n",
                 file.string().c_str());
  }
  ContainedFolder folder(dir);
  std::vector<std::string> earlier;
  if (!folder.IsEmpty()) {
    const std::optional<std::string> record =
        folder.Look(".ertkit") == ContainedFolder::Kind::kFolder
            ? folder.ReadFile(kSourceManifestPath)
            : std::nullopt;
    if (!record) {
      throw container::Error(folder.Shown("") +
                             ": the folder is not empty and holds no earlier unpack --source; "
                             "choose a new or empty folder");
    }
    if (!force) {
      std::fprintf(stderr,
                   "ertkit unpack: %s: nothing written: the folder holds an earlier unpack "
                   "--source; pack or commit its changes first, then unpack --source --force "
                   "replaces its files\n",
                   folder.Shown("").c_str());
      return kExitUsage;
    }
    earlier = EarlierFiles(folder, *record);
  }
  // Into an empty folder nothing can stand in the way; over an earlier tree
  // a link or a folder at a file's path is refused before anything changes.
  if (!earlier.empty()) {
    for (const SourceFile& entry : plan.files) folder.CheckWritable(entry.path, false);
  }
  for (const std::string& path : earlier) folder.RemoveFile(path);
  for (const SourceFile& entry : plan.files) folder.WriteFile(entry.path, entry.bytes);
  return kExitDone;
}

}  // namespace ertkit
