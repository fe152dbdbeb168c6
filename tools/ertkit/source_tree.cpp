/*
 * Plans a compound file as a list of output files plus a manifest that records each element;
 * nothing is written to disk here. The Planner's constructor first tries to split the top-level
 * metadata stream by object, and Plan then walks the tree's listing, giving each storage a folder
 * and each stream a file. Later placements depend on earlier ones through the shared names, the
 * map of placed storages and the ids found by the split. Readable text is chosen only after a
 * check that it encodes back; other streams pass through as raw bytes.
 */
#include "tools/ertkit/source_tree.h"

#include <map>
#include <optional>
#include <set>

#include "tools/ertkit/deflate.h"
#include "tools/ertkit/element_path.h"
#include "tools/ertkit/metadata_split.h"
#include "tools/ertkit/source_names.h"
#include "tools/ertkit/text_stream.h"

namespace ertkit {
namespace {

// 256 MiB, 268435456 bytes. When Inflate gives nothing under this limit, the stream is planned as
// raw bytes.
constexpr size_t kInflateLimit = size_t{256} << 20;
const ElementKey kMetadataKey = {u"Metadata", u"Main MetaData Stream"};

std::string Utf8(std::u16string_view name) { return KeyText({std::u16string(name)}); }

// The readable form of a stream, only when it gives back the very bytes.
struct TextChoice {
  TextForm form;
  std::string utf8;
  Compression compression;
};

std::optional<TextChoice> ChooseText(std::u16string_view name, const std::string& bytes) {
  // An empty stream takes the bytes route, so an empty "Dialog Stream" becomes Диалог.bin, not a
  // .txt.
  if (bytes.empty()) return std::nullopt;
  std::optional<TextView> view = DecodeTextStream(name, bytes);
  if (!view) return std::nullopt;
  std::optional<std::string> inflated;
  if (view->form.deflated) {
    inflated = Inflate(bytes, kInflateLimit);
    if (!inflated) return std::nullopt;
  }
  const std::string& body = inflated ? *inflated : bytes;
  // Compared with the inflated body, since compression is settled separately below. It must come
  // before the next line moves the text out of the view.
  if (!EncodesBack(*view, body)) return std::nullopt;
  TextChoice choice{view->form, std::move(view->utf8), {}};
  if (!choice.form.deflated) return choice;
  // The first pair that reproduces the stream exactly is recorded, so the packed bytes need not be
  // stored. Each try compresses the whole body again.
  for (auto [level, memory_level] : {std::pair{4, 9}, {1, 9}, {6, 8}}) {
    if (Deflate(body, level, memory_level) == bytes) {
      choice.compression.level = level;
      choice.compression.memory_level = memory_level;
      return choice;
    }
  }
  // No pair matched: the text is still used, but PlanStream also stores the packed stream, in a
  // file named from bytes_crc.
  choice.compression.kept = true;
  choice.compression.text_crc = Crc32(choice.utf8);
  choice.compression.bytes_crc = Crc32(bytes);
  return choice;
}

// The file name a stream's name stands for.
std::string StreamBaseName(std::u16string_view name) {
  static const std::map<std::u16string, std::string, std::less<>> kNames = {
      {u"MD Programm text", "Модуль"},
      {u"Dialog Stream", "Диалог"},
      {u"Container.Contents", "Содержимое"},
      {u"Container.Profile", "Профиль"},
      {u"Main MetaData Stream", "Описание"},
      {u"Inplace description", "ОписаниеВстраивания"},
      {u"Gallery", "Галерея"},
  };
  if (const auto known = kNames.find(name); known != kNames.end()) return known->second;
  // "Page.1" gives Таблица1. A bare "Page." has nothing after its five characters and falls
  // through to the encoded element name.
  if (name.starts_with(u"Page.") && name.size() > 5) return "Таблица" + Utf8(name.substr(5));
  return EncodeElementName(name);
}

// The name outranks the content: a "Page." stream is .mxl whatever its first bytes are, even when
// it is empty.
std::string BinaryExtension(std::u16string_view name, const std::string& bytes) {
  if (name.starts_with(u"Page.") || bytes.starts_with("MOXCEL")) return ".mxl";
  if (bytes.starts_with("BM")) return ".bmp";
  if (bytes.starts_with("GIF8")) return ".gif";
  if (bytes.starts_with("\x89PNG")) return ".png";
  if (bytes.starts_with("\xFF\xD8\xFF")) return ".jpg";
  return ".bin";
}

// Where the elements of a storage go: its folder, and for the storages of
// TypedText (one module each) the name its streams' files start with.
struct Place {
  std::string folder;
  std::string stream_prefix;
};

class Planner {
 public:
  explicit Planner(const ElementTree& tree) : tree_(tree) {
    is_md_ = tree.elements.count(kMetadataKey) > 0 && !tree.elements.at(kMetadataKey).storage;
    if (is_md_) SplitTheMetadata();
  }

  // Can run once per Planner, because it moves the split texts and the plan itself out.
  SourcePlan Plan() {
    plan_.manifest.root_clsid = tree_.root_clsid;
    // The root has the empty key, which is what the parent key of a top-level element comes to.
    places_[{}] = Place{};
    // A storage must be listed before its elements: places_.at throws std::out_of_range for a
    // parent not yet placed.
    for (const ElementKey& key : tree_.listing) {
      const ElementContent& content = tree_.elements.at(key);
      const ElementKey parent_key(key.begin(), key.end() - 1);
      const Place& parent = places_.at(parent_key);
      SourceRecord record;
      record.key = key;
      if (content.storage) {
        record.kind = SourceKind::kStorage;
        record.clsid = content.clsid;
        // The insertion leaves the parent reference valid, as std::map does not move its nodes.
        places_[key] = StoragePlace(key, parent);
      } else if (key == kMetadataKey && split_) {
        record.kind = SourceKind::kMetadata;
        record.form = metadata_form_;
        record.path = configuration_path_;
        Add(record.path, std::move(split_->configuration));
        // The descriptions get no records of their own; the one metadata record names just the
        // configuration file. Moving these texts leaves folder_of_id intact for the storages still
        // to be placed.
        for (auto& [folder, text] : split_->descriptions)
          Add(folder + "/" + kDescriptionFile, std::move(text));
      } else {
        PlanStream(key, content.bytes, parent, record);
      }
      plan_.manifest.records.push_back(std::move(record));
    }
    // Serialized after the loop so that it holds every record. It must stay the last file, because
    // UnpackSource inserts the layout just before the end.
    Add(kSourceManifestPath, WriteSourceManifest(plan_.manifest));
    // The move is required: a copy would leave the views in files pointing at strings destroyed
    // with the Planner. Moving the deque keeps its strings where they are.
    return std::move(plan_);
  }

 private:
  void Add(std::string path, std::string bytes) {
    // A deque does not relocate its elements as it grows. In a vector, short strings held inside
    // their objects would move and leave earlier views dangling.
    plan_.files.push_back({std::move(path), plan_.made.emplace_back(std::move(bytes))});
  }
  // Stores a view and no copy, so the bytes must belong to the tree, never to a temporary.
  void AddAsItIs(std::string path, const std::string& bytes) {
    plan_.files.push_back({std::move(path), bytes});
  }

  // Each early return leaves split_ empty, and Plan then treats the metadata as an ordinary
  // stream.
  void SplitTheMetadata() {
    const std::string& bytes = tree_.elements.at(kMetadataKey).bytes;
    const std::optional<TextView> view = DecodeTextStream(kMetadataKey.back(), bytes);
    if (!view || view->form.deflated) return;
    const std::string text = TextFromEditor(view->utf8);
    configuration_path_ = names_.Child("", "Конфигурация", ".txt");
    // The split draws its folder names from a copy, so a split that is dropped leaves none of them
    // in names_.
    TreeNames trial = names_;
    std::optional<MetadataByObjects> split = SplitMetadata(text, trial);
    if (!split) return;
    // Kept only when joining the split gives back the stream's very bytes.
    std::map<std::string, const std::string*> by_folder;
    for (const auto& [folder, description] : split->descriptions) by_folder[folder] = &description;
    try {
      const std::string joined = JoinMetadata(
          split->configuration, configuration_path_,
          [&](const std::string& folder) {
            const auto found = by_folder.find(folder);
            return found == by_folder.end() ? ReadDescription{}
                                            : ReadDescription{*found->second, folder, true};
          },
          nullptr);
      // An exception while joining counts the same as a mismatch: the split is dropped and the
      // unpack goes on.
      if (EncodeTextStream(view->form, joined, "") != bytes) return;
    } catch (const std::exception&) {
      return;
    }
    // Claims each description's name before any stream is planned, since a "Main MetaData Stream"
    // in an object's own storage would ask for Описание too.
    for (const auto& [folder, description] : split->descriptions)
      trial.Child(folder, "Описание", ".txt");
    names_ = std::move(trial);
    metadata_form_ = view->form;
    split_ = std::move(split);
  }

  // The folder of a storage named <Kind>_Number<id> under one of a 1Cv7.MD's
  // top storages, when the metadata names the id.
  std::optional<Place> ObjectPlace(const ElementKey& key) {
    // Just second-level storages are matched to objects; deeper ones follow their parent's folder.
    if (!split_ || key.size() != 2) return std::nullopt;
    const std::string name = Utf8(key[1]);
    const size_t mark = name.find("_Number");
    if (mark == std::string::npos) return std::nullopt;
    const std::string kind = name.substr(0, mark);
    // The 7 skips "_Number": "Document_Number123" gives the kind "Document" and the id "123".
    const auto object = split_->folder_of_id.find(name.substr(mark + 7));
    if (object == split_->folder_of_id.end()) return std::nullopt;
    const std::string& folder = object->second;
    if (key[0] == u"TypedText") {
      const std::string prefix = kind == "Transact"     ? "Модуль"
                                 : kind == "ModuleText" ? "ГлобальныйМодуль"
                                 : kind == "UserHelp"   ? "Справка"
                                                        : SourceFileName(kind);
      return Place{folder, prefix};
    }
    if (kind == "SubFolder") return Place{names_.Child(folder, "ФормаГруппы"), ""};
    // The object's (or form's) own storage; a storage of another kind gets a
    // folder of that kind in the object's folder.
    static const std::set<std::string, std::less<>> kOwn = {
        "Document", "Subconto", "Report", "CalcVar", "Journal", "SubList", "CalcJournal"};
    if (!kOwn.count(kind)) return Place{names_.Child(folder, SourceFileName(kind)), ""};
    // The folder comes from the split as it is, so these elements land beside the object's
    // description.
    return Place{folder, ""};
  }

  Place StoragePlace(const ElementKey& key, const Place& parent) {
    if (std::optional<Place> object = ObjectPlace(key)) return *object;
    const std::u16string& name = key.back();
    if (name == u"WorkBook") return {names_.Child(parent.folder, "Форма"), ""};
    if (name == u"Picture") return {names_.Child(parent.folder, "Картинки"), ""};
    if (is_md_ && key.size() == 1) {
      if (name == u"Metadata") return {names_.Child("", "Метаданные"), ""};
      if (name == u"UserDef") return {names_.Child("", "Интерфейсы"), ""};
      // Requested on first need and then reused, so all such storages share one folder.
      if (other_.empty()) other_ = names_.Child("", "Прочее");
      return {names_.Child(other_, EncodeElementName(name)), ""};
    }
    return {names_.Child(parent.folder, EncodeElementName(name)), ""};
  }

  void PlanStream(const ElementKey& key, const std::string& bytes, const Place& parent,
                  SourceRecord& record) {
    const std::u16string& name = key.back();
    std::string base = StreamBaseName(name);
    if (!parent.stream_prefix.empty()) {
      // With the prefix Справка, the module text becomes Справка.txt and a "Dialog Stream" would
      // become Справка.Диалог.txt. The prefix keeps apart the modules that share one object's
      // folder.
      base = name == u"MD Programm text" ? parent.stream_prefix : parent.stream_prefix + "." + base;
    }
    if (std::optional<TextChoice> text = ChooseText(name, bytes)) {
      record.kind = SourceKind::kText;
      record.form = text->form;
      record.compression = text->compression;
      record.path = names_.Child(parent.folder, base, ".txt");
      if (text->compression.kept) {
        AddAsItIs(kKeptFolder + "/" + KeptFileName(text->compression.bytes_crc), bytes);
      }
      Add(record.path, std::move(text->utf8));
      return;
    }
    record.kind = SourceKind::kBytes;
    record.path = names_.Child(parent.folder, base, BinaryExtension(name, bytes));
    AddAsItIs(record.path, bytes);
  }

  const ElementTree& tree_;
  bool is_md_ = false;
  TreeNames names_;
  // Set only once the joined split has matched the stream's bytes; ObjectPlace relies on it for
  // ids.
  std::optional<MetadataByObjects> split_;
  TextForm metadata_form_;
  std::string configuration_path_;
  std::string other_;
  std::map<ElementKey, Place> places_;
  SourcePlan plan_;
};

}  // namespace

SourcePlan PlanSource(const ElementTree& tree) { return Planner(tree).Plan(); }

}  // namespace ertkit
