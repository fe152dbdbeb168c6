// unpack: a compound file as a folder tree. With --text the folder also
// holds every text stream as UTF-8 with LF line ends and the record that
// packs it back into the original file byte for byte. Every file and folder
// is reached from DIR without following a link (contained_folder.h); over an
// earlier unpack --text only what its manifest lists is replaced or removed.
#include <algorithm>
#include <cstdio>
#include <deque>
#include <set>
#include <string>

#include "container/error.h"
#include "container/utf8_path.h"
#include "tools/ertkit/command_line.h"
#include "tools/ertkit/commands.h"
#include "tools/ertkit/contained_folder.h"
#include "tools/ertkit/deflate.h"
#include "tools/ertkit/earlier_unpack.h"
#include "tools/ertkit/element_tree.h"
#include "tools/ertkit/file_layout.h"
#include "tools/ertkit/folder_files.h"
#include "tools/ertkit/source_commands.h"
#include "tools/ertkit/text_stream.h"
#include "tools/ertkit/unpack_manifest.h"
#include "tools/ertkit/usage.h"

namespace ertkit {
namespace {

namespace fs = std::filesystem;

// One folder or file an unpack makes, by its path in DIR.
struct Planned {
  std::string path;
  bool folder = false;
  bool view = false;
  const std::string* bytes = nullptr;
};

// Everything an unpack writes, in writing order (each folder before what
// it holds; the manifest, which marks a whole unpack, last).
struct Plan {
  std::vector<Planned> entries;
  std::deque<std::string> made;  // bytes made here; a deque keeps them in place

  void Folder(std::string path) { entries.push_back({std::move(path), true, false, nullptr}); }
  void File(std::string path, const std::string& bytes, bool view = false) {
    entries.push_back({std::move(path), false, view, &bytes});
  }
  void MadeFile(std::string path, std::string bytes, bool view = false) {
    File(std::move(path), made.emplace_back(std::move(bytes)), view);
  }
};

Plan PlanTree(const ElementTree& tree, Manifest* manifest) {
  Plan plan;
  for (const ElementKey& key : tree.listing) {
    const ElementContent& content = tree.elements.at(key);
    const std::string path = FolderPath(key);
    ManifestRecord record;
    record.storage = content.storage;
    record.clsid = content.clsid;
    if (content.storage) {
      plan.Folder(path);
    } else {
      plan.File(path, content.bytes);
      if (manifest) {
        if (std::optional<TextView> view = DecodeTextStream(key.back(), content.bytes)) {
          record.text = TextRecord{view->form, Crc32(content.bytes), Crc32(view->utf8)};
          plan.MadeFile(path + kTextSuffix, std::move(view->utf8), true);
        } else {
          record.crc = Crc32(content.bytes);
        }
      }
    }
    if (manifest) manifest->records.emplace_back(key, record);
  }
  return plan;
}

// The files this unpack would overwrite or remove that hold what no unpack
// wrote: edited since the earlier unpack, or never written by one.
std::vector<std::string> FilesItWouldLose(const ContainedFolder& folder, const Plan& plan,
                                          const EarlierUnpack& earlier) {
  std::vector<std::string> lost;
  std::set<std::string> planned;
  for (const Planned& entry : plan.entries) {
    if (entry.folder) continue;
    planned.insert(entry.path);
    const std::optional<std::string> now = folder.ReadFile(entry.path);
    if (!now || *now == *entry.bytes || (entry.view && WithLfEnds(*now) == *entry.bytes)) continue;
    const auto written = earlier.files.find(entry.path);
    if (written == earlier.files.end()) {
      lost.push_back(folder.Shown(entry.path) + ": not written by an earlier unpack");
    } else if (EditedSince(written->second, *now)) {
      lost.push_back(folder.Shown(entry.path) + ": edited since the earlier unpack");
    }
  }
  for (const auto& [path, written] : earlier.files) {
    if (planned.count(path)) continue;
    const std::optional<std::string> now = folder.ReadFile(path);
    if (now && EditedSince(written, *now)) {
      lost.push_back(folder.Shown(path) +
                     ": edited since the earlier unpack, and its element is gone");
    }
  }
  return lost;
}

// Removes what the earlier unpack wrote for elements this one does not
// write; a folder only once it is empty.
void RemoveGone(ContainedFolder& folder, const Plan& plan, const EarlierUnpack& earlier) {
  std::set<std::string> planned;
  for (const Planned& entry : plan.entries) planned.insert(entry.path);
  for (const auto& [path, written] : earlier.files) {
    if (!planned.count(path)) folder.RemoveFile(path);
  }
  for (auto path = earlier.folders.rbegin(); path != earlier.folders.rend(); ++path) {
    if (!planned.count(*path)) folder.RemoveFolderIfEmpty(*path);
  }
}

// Refuses, before anything is written, a link or a wrong kind of entry at
// or on the way to any path the unpack writes. A path the earlier unpack
// wrote as the other kind is removed first and so passes.
void CheckPlan(const ContainedFolder& folder, const Plan& plan, const EarlierUnpack& earlier) {
  const std::set<std::string> earlier_folders(earlier.folders.begin(), earlier.folders.end());
  for (const Planned& entry : plan.entries) {
    const bool other_kind =
        entry.folder ? earlier.files.count(entry.path) > 0 : earlier_folders.count(entry.path) > 0;
    if (!other_kind) folder.CheckWritable(entry.path, entry.folder);
  }
  for (const std::string& path : earlier.folders) folder.Look(path);
}

void WritePlan(ContainedFolder& folder, const Plan& plan) {
  for (const Planned& entry : plan.entries) {
    if (entry.folder) {
      folder.MakeFolder(entry.path);
    } else {
      folder.WriteFile(entry.path, *entry.bytes);
    }
  }
}

}  // namespace

int Unpack(const Args& args) {
  const CommandLine line = ParseCommandLine("unpack", args, 2, 2);
  if (line.exit) return *line.exit;
  const bool text = line.Has("--text");
  const bool force = line.Has("--force");
  const fs::path file = container::PathFromUtf8(line.operands[0]);
  const fs::path dir = container::PathFromUtf8(line.operands[1]);
  if (line.Has("--source")) {
    if (text) {
      std::fprintf(stderr, "ertkit unpack: --source and --text are two layouts; give one\n");
      return kExitUsage;
    }
    return UnpackSource(file, dir, force);
  }
  const ElementTree tree = ReadElementTree(file);
  ContainedFolder folder(dir);
  if (!text) {
    const Plan plan = PlanTree(tree, nullptr);
    CheckPlan(folder, plan, {});
    WritePlan(folder, plan);
    return 0;
  }
  // An unpack goes into a new or empty folder, or over an earlier unpack.
  EarlierUnpack earlier;
  if (!folder.IsEmpty()) {
    const std::optional<std::string> manifest =
        folder.Look(kUnpackFolder) == ContainedFolder::Kind::kLink ? std::nullopt
                                                                   : folder.ReadFile(kManifestPath);
    if (!manifest) {
      folder.CheckWritable(kUnpackFolder, true);  // names a link there
      throw container::Error(folder.Shown("") +
                             ": the folder is not empty and holds no earlier unpack; "
                             "choose a new or empty folder");
    }
    earlier = WhatUnpackWrote(ReadManifest(*manifest, ManifestFile(dir)));
  }
  Manifest manifest;
  manifest.root_clsid = tree.root_clsid;
  Plan plan = PlanTree(tree, &manifest);
  plan.Folder(kUnpackFolder);
  if (std::optional<FileLayout> layout = TakeLayout(ReadFileBytes(file), tree.elements)) {
    plan.MadeFile(kLayoutPath, SerializeLayout(*layout));
  } else {
    std::fprintf(stderr,
                 "ertkit unpack: %s: the file's layout cannot be followed; pack will write the "
                 "same elements as a new compact file\n",
                 file.string().c_str());
  }
  plan.MadeFile(kManifestPath, WriteManifest(manifest));
  CheckPlan(folder, plan, earlier);
  if (const std::vector<std::string> lost = FilesItWouldLose(folder, plan, earlier);
      !lost.empty() && !force) {
    for (const std::string& lost_line : lost)
      std::fprintf(stderr, "ertkit unpack: %s\n", lost_line.c_str());
    std::fprintf(stderr,
                 "ertkit unpack: %s: nothing written: %zu file(s) hold changes that were not "
                 "packed; pack them first, or unpack --force to overwrite them\n",
                 folder.Shown("").c_str(), lost.size());
    return kExitUsage;
  }
  RemoveGone(folder, plan, earlier);
  WritePlan(folder, plan);
  return 0;
}

}  // namespace ertkit
