// pack of a tree of unpack --source: every element from the file its record
// names, the metadata joined from Конфигурация.txt and the objects'
// descriptions. A file that belongs to no element stops the pack (an
// editor's backup or a note is left out with a warning), so that nothing in
// the tree is silently lost.
#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "container/error.h"
#include "container/utf8_path.h"
#include "tools/ertkit/brace_list.h"
#include "tools/ertkit/commands.h"
#include "tools/ertkit/contained_folder.h"
#include "tools/ertkit/deflate.h"
#include "tools/ertkit/earlier_unpack.h"
#include "tools/ertkit/folder_entry.h"
#include "tools/ertkit/folder_files.h"
#include "tools/ertkit/layout_file.h"
#include "tools/ertkit/metadata_split.h"
#include "tools/ertkit/pack_entry_rules.h"
#include "tools/ertkit/source_commands.h"
#include "tools/ertkit/source_manifest.h"
#include "tools/ertkit/text_stream.h"

namespace ertkit {

namespace fs = std::filesystem;

namespace {

// Reads the tree's files by their path from its top and remembers each path read. That set is
// shared by the whole pack: CheckNothingLeft takes a file outside it for one that belongs to no
// element, and CheckObjectIds uses it to tell which descriptions the metadata named.
class SourceReader {
 public:
  explicit SourceReader(const fs::path& dir) : dir_(dir) {}

  // The file at a path from the top of the tree; nothing when there is none.
  // A link on the way, or an entry that is not a regular file, is refused.
  std::optional<std::string> Read(const std::string& path) {
    fs::path at = dir_;
    const std::vector<std::string> names = SplitContainedPath(path);
    for (size_t i = 0; i < names.size(); ++i) {
      // Windows reads either as a separator or a drive: no name of the tree holds one.
      if (names[i].find_first_of("\\:") != std::string::npos)
        throw container::Error(Shown(path) + ": a name with \\ or : is no file of the tree");
      at /= container::PathFromUtf8(names[i]);
      // Each folder on the way is checked as well as the file, since a link in the middle of the
      // path could lead out of the tree.
      const EntryKind kind = KindOfEntry(at);
      // Something missing at any depth gives nothing rather than an error, so callers can treat a
      // file as optional; Need is for those that cannot.
      if (kind == EntryKind::kOther) return std::nullopt;
      const bool last = i + 1 == names.size();
      if (kind != (last ? EntryKind::kFile : EntryKind::kFolder)) {
        throw container::Error(at.string() + ": " +
                               (kind == EntryKind::kFile || kind == EntryKind::kFolder
                                    ? std::string(last ? "a folder" : "a file") +
                                          " where the tree has " + (last ? "a file" : "a folder")
                                    : WhyNotPacked(kind)));
      }
    }
    // Entered only after the checks have passed, and in the same form CheckNothingLeft builds:
    // names joined by '/' without the top folder. A path spelt otherwise would make its file look
    // stray.
    used_.insert(path);
    return ReadFolderFile(at);
  }

  // For files without which the pack cannot go on: the record itself and those its lines name.
  std::string Need(const std::string& path) {
    std::optional<std::string> bytes = Read(path);
    if (!bytes) throw container::Error(Shown(path) + ": missing: the tree's record names it");
    return std::move(*bytes);
  }

  std::string Shown(const std::string& path) const {
    return (dir_ / container::PathFromUtf8(path)).string();
  }
  const std::set<std::string>& Used() const { return used_; }

 private:
  fs::path dir_;
  std::set<std::string> used_;
};

// A text as saved, refused while it holds the markers of a merge conflict
// that git left in it: packed, they would become part of the module.
std::string TextOf(SourceReader& reader, const std::string& path, std::string bytes) {
  std::string text = TextFromEditor(bytes);
  size_t line = 1;
  for (size_t at = 0; at < text.size(); ++line) {
    // Looked for at line starts only, and only with a closing marker at the start of some later
    // line, so a text that merely holds "<<<<<<< " still packs.
    if (text.compare(at, 8, "<<<<<<< ") == 0 && text.find("\n>>>>>>> ", at) != std::string::npos)
      throw container::Error(reader.Shown(path) + ": line " + std::to_string(line) +
                             ": an unresolved merge conflict (<<<<<<< to >>>>>>>); keep one "
                             "side or both and remove the markers");
    const size_t end = text.find('\n', at);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return text;
}

// Builds a text stream's bytes from its edited file. A form that is not deflated is just encoded.
// A deflated one is encoded plain first and then compressed, unless the text is unchanged and the
// bytes kept at unpacking can be taken back as they were.
std::string StreamOfText(SourceReader& reader, const SourceRecord& record) {
  const std::string text = TextOf(reader, record.path, reader.Need(record.path));
  const Compression& c = record.compression;
  if (!record.form.deflated) return EncodeTextStream(record.form, text, reader.Shown(record.path));
  TextForm plain = record.form;
  // EncodeTextStream is to give the uncompressed body here, since the compression below depends on
  // the record's settings.
  plain.deflated = false;
  const std::string body = EncodeTextStream(plain, text, reader.Shown(record.path));
  // The checksum is taken of the text as TextOf returns it, not of the file's raw bytes, to match
  // what text_crc was made from.
  if (c.kept && Crc32(text) == c.text_crc) {
    const std::string kept = kKeptFolder + "/" + KeptFileName(c.bytes_crc);
    // The kept bytes are used only if they still have the checksum that names their file. A kept
    // file that is missing or altered is no error: the text is compressed anew instead.
    if (std::optional<std::string> bytes = reader.Read(kept); bytes && Crc32(*bytes) == c.bytes_crc)
      return std::move(*bytes);
  }
  // A kept record carries checksums in place of levels, so the default settings 4 and 9 are used
  // for it.
  return c.kept ? Deflate(body, 4, 9) : Deflate(body, c.level, c.memory_level);
}

// Joins the configuration's text with the objects' descriptions into the metadata stream.
// JoinMetadata asks for each description by its folder through the callback, and reading it there
// is what marks it as used; a description not asked for is later reported by CheckNothingLeft.
std::string StreamOfMetadata(SourceReader& reader, const SourceRecord& record) {
  const std::string configuration = TextOf(reader, record.path, reader.Need(record.path));
  const std::string joined = JoinMetadata(
      configuration, reader.Shown(record.path),
      [&reader](const std::string& folder) {
        ReadDescription description;
        const std::string path = folder + "/" + kDescriptionFile;
        // Filled in before anything can go wrong, so that messages about a missing description can
        // name its file too.
        description.shown = reader.Shown(path);
        try {
          SplitContainedPath(folder);
        } catch (const container::Error&) {
          // A folder name that is no path inside the tree comes back as a description not found
          // instead of ending the pack here. Errors from Read, such as a folder standing in the
          // file's place, still pass through.
          return description;
        }
        if (std::optional<std::string> text = reader.Read(path)) {
          description.text = TextOf(reader, path, std::move(*text));
          // Tells an empty description file from a missing one, as both have an empty text.
          description.found = true;
        }
        return description;
      },
      nullptr);
  return EncodeTextStream(record.form, joined, reader.Shown(record.path));
}

// Every entry of the tree that no element took: an error, or with a reason
// to leave it out (an editor's backup, a note) a warning.
void CheckNothingLeft(const fs::path& dir, const std::set<std::string>& used, bool strict) {
  // Entries in stray stop the pack; those in left_out have a known reason to be skipped and only
  // cause a warning, unless strict is set.
  std::vector<std::string> stray, left_out;
  // Folders still to visit, each with its path from the top in the form used holds; the top's is
  // empty.
  std::vector<std::pair<fs::path, std::string>> folders = {{dir, ""}};
  while (!folders.empty()) {
    auto [folder, prefix] = folders.back();
    folders.pop_back();
    // A prefix has one '/' fewer than its folders: "a/b" is two levels deep and counts one.
    if (std::count(prefix.begin(), prefix.end(), '/') > kMaxFolderDepth)
      throw container::Error(folder.string() + ": folders nested too deep");
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
      const std::string name = container::PathToUtf8(entry.path().filename());
      // A hidden folder is passed over whole, so kept files that were not needed this time are not
      // reported.
      if (IsHiddenName(name)) continue;  // .git, .ertkit, .gitattributes
      const std::string path = prefix.empty() ? name : prefix + "/" + name;
      const EntryKind kind = KindOfEntry(entry.path());
      if (kind == EntryKind::kFolder) {
        // Only files are matched with the used paths; an empty folder passes without a word.
        folders.emplace_back(entry.path(), path);
      } else if (kind != EntryKind::kFile) {
        // Anything neither folder nor regular file, such as a link, is named but not followed, so
        // the walk stays inside the tree.
        left_out.push_back(entry.path().string() + ": " + WhyNotPacked(kind));
      } else if (!used.count(path)) {
        if (std::optional<std::string> why = WhyNoNewElement(name)) {
          left_out.push_back(entry.path().string() + ": " + *why);
        } else if (name == kDescriptionFile) {
          stray.push_back(entry.path().string() +
                          ": an object's description that no @ word of Конфигурация.txt names; "
                          "add @" +
                          prefix + " to its kind's list there");
        } else {
          stray.push_back(entry.path().string() +
                          ": belongs to no element of the file (the tree's record .ertkit/source "
                          "does not name it)");
        }
      }
    }
  }
  for (const std::string& line : left_out)
    std::fprintf(stderr, "ertkit pack: %s: %s\n", strict ? "not an element" : "left out",
                 line.c_str());
  // Strict turns the warnings into errors by adding them after the real strays, which keeps a real
  // stray as the first one if there is any.
  if (strict && !left_out.empty()) stray.insert(stray.end(), left_out.begin(), left_out.end());
  if (stray.empty()) return;
  // Starts at 1 because the first stray goes into the exception's own message.
  for (size_t i = 1; i < stray.size(); ++i)
    std::fprintf(stderr, "ertkit pack: %s\n", stray[i].c_str());
  throw container::Error(stray.front() + "; FILE not written");
}

// An object's storages (<Kind>_Number<id> of a documents', catalogues',
// reports' or processings' folder) keep its id: an Описание.txt beside their
// files whose id is another would give a file whose metadata does not name
// them.
void CheckObjectIds(SourceReader& reader, const SourceManifest& manifest) {
  // Runs after all records are read, because it relies on the reader's set of used files and on
  // PackSource having checked that a storage comes before its streams.
  static const std::set<std::string, std::less<>> kObjectKinds = {"Document", "Subconto", "Report",
                                                                  "CalcVar", "CalcJournal"};
  std::map<ElementKey, std::string> storage_ids;
  for (const SourceRecord& record : manifest.records) {
    if (record.kind == SourceKind::kStorage) {
      // Only a storage inside a storage of the root can be an object's: its key has two names, and
      // its streams' keys have three.
      if (record.key.size() != 2) continue;
      const std::string name = KeyText({record.key[1]});
      const size_t mark = name.find("_Number");
      if (mark != std::string::npos && kObjectKinds.count(name.substr(0, mark)))
        storage_ids[record.key] = name.substr(mark + 7);
      continue;
    }
    if (record.key.size() != 3) continue;
    const auto storage = storage_ids.find({record.key[0], record.key[1]});
    if (storage == storage_ids.end()) continue;
    // The folder of the stream's file is where the object's description is expected; a file at the
    // top of the tree has none.
    const size_t slash = record.path.rfind('/');
    if (slash == std::string::npos) continue;
    const std::string description = record.path.substr(0, slash) + "/" + kDescriptionFile;
    // Used holds a description only if JoinMetadata asked for it, so this must come after the
    // metadata record is packed.
    if (!reader.Used().count(description)) continue;  // no object of the metadata there
    const std::optional<std::string> text = reader.Read(description);
    const BraceRead read = ReadBraceText(text ? TextFromEditor(*text) : "", 0, 0);
    // The id is the first value of the description's first list. A text that does not read as a
    // list, or a list without values, is passed over here.
    if (read.text && !read.text->lists.front().values.empty() &&
        read.text->lists.front().values[0] != storage->second) {
      throw container::Error(reader.Shown(description) + ": line 1: the id \"" +
                             read.text->lists.front().values[0] + "\" is not " + storage->second +
                             ", the number of " + KeyText(storage->first) +
                             " whose files stand in this folder; keep the object's id");
    }
    // Later streams of this storage then find no entry and are skipped. A storage whose stream led
    // to no description keeps its entry, and its next stream is tried.
    storage_ids.erase(storage);  // one look for each storage
  }
}

}  // namespace

// Both are checked for their kind, so a file called .ertkit or a folder called source does not
// count.
bool IsSourceTree(const fs::path& dir) {
  return KindOfEntry(dir / ".ertkit") == EntryKind::kFolder &&
         KindOfEntry(dir / container::PathFromUtf8(kSourceManifestPath)) == EntryKind::kFile;
}

// Fills an element tree from the record, then checks it, and only then writes the file, so an
// error in the tree leaves the target untouched. The checks have to follow the loop, as they go by
// which files it read.
int PackSource(const fs::path& dir, const fs::path& file, bool strict) {
  SourceReader reader(dir);
  const SourceManifest manifest =
      ReadSourceManifest(reader.Need(kSourceManifestPath), reader.Shown(kSourceManifestPath));
  ElementTree tree;
  tree.root_clsid = manifest.root_clsid;
  for (const SourceRecord& record : manifest.records) {
    ElementContent content;
    switch (record.kind) {
      case SourceKind::kStorage:
        content.storage = true;
        content.clsid = record.clsid;
        break;
      case SourceKind::kBytes:
        content.bytes = reader.Need(record.path);
        break;
      case SourceKind::kText:
        content.bytes = StreamOfText(reader, record);
        break;
      case SourceKind::kMetadata:
        content.bytes = StreamOfMetadata(reader, record);
        break;
    }
    if (record.key.size() > kMaxFolderDepth) {
      throw container::Error(reader.Shown(kSourceManifestPath) + ": " + KeyText(record.key) +
                             ": storages nested too deep");
    }
    // The reader of the record refuses an empty key, so there is a last name to drop. An element
    // at the top has an empty parent, the root, which has no record of its own.
    const ElementKey parent(record.key.begin(), record.key.end() - 1);
    // The count comes first so that the lookup by [] cannot add an empty element for a parent that
    // is not there.
    if (!parent.empty() && (!tree.elements.count(parent) || !tree.elements[parent].storage)) {
      throw container::Error(reader.Shown(kSourceManifestPath) + ": " + KeyText(record.key) +
                             " comes before its storage");
    }
    if (!tree.elements.emplace(record.key, std::move(content)).second) {
      throw container::Error(reader.Shown(kSourceManifestPath) + ": " + KeyText(record.key) +
                             " is named twice");
    }
    // The map sorts its keys, so the record's order is kept apart in listing.
    tree.listing.push_back(record.key);
  }
  CheckObjectIds(reader, manifest);
  std::set<std::string> used = reader.Used();
  // The layout file is not read through reader, so it is added by hand to count as used.
  used.insert(kLayoutPath);
  CheckNothingLeft(dir, used, strict);
  // When FileOfLayout gives the bytes of a whole file, they are written as they are; otherwise the
  // file is built from the tree.
  if (std::optional<std::string> bytes = FileOfLayout(dir, tree, file)) {
    ReplaceWholeFile(file, *bytes);
  } else {
    WriteElementTree(tree, file);
  }
  return kExitDone;
}

}  // namespace ertkit
