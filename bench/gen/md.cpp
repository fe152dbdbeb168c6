/*
 * Builds the storage tree of a configuration file in memory. BuildMd invents the entries from a
 * seed and works out the sizes, while BuildMdOf takes the entries as given; both fill a Layout and
 * leave the rest to Assemble. That makes the pictures and the metadata text, then a sub-storage
 * with a work book for each entry, and finally joins them under the root. Storages are listed by
 * name in the Container.Contents of their parent, so a storage added or renamed has to be changed
 * in both places.
 */
#include "bench/gen/md.h"

#include <algorithm>
#include <set>

#include "bench/gen/brace.h"
#include "bench/gen/pictures.h"
#include "bench/gen/words.h"
#include "bench/gen/workbook.h"

namespace gen {
namespace {

constexpr size_t kEntryBudget = 28 * 1024;
constexpr size_t kEntryOverhead = 1200;  // directory entries and sector rounding

// Type letters of masked fields bound to configuration metadata; catalogues
// (B) and documents (O) are by far the most common.
char MetadataLetter(Random& random) {
  // B has four places of thirteen and O three. The terminating zero is kept out of the draw, since
  // a zero letter stands for no masked field.
  static constexpr char kLetters[] = "BBBBOOOACKPET";
  return kLetters[random.Next() % (sizeof(kLetters) - 1)];
}

// Used for the storage as well as for its line in the registry, so that the two agree: processing
// 203 becomes CalcVar_Number203.
std::string SubStorageName(const MdEntryInfo& entry) {
  return (entry.processing ? "CalcVar_Number" : "Report_Number") + entry.meta.id;
}

// Entries and subs run in parallel: the registry is written from the first and the storages are
// added from the second, so both must hold the same entries in the same order.
Node SectionStorage(const char* name, const std::vector<const MdEntryInfo*>& entries,
                    const std::vector<Node>& subs) {
  Node section = Node::Storage(name);
  std::vector<ContentsEntry> registry;
  for (const MdEntryInfo* entry : entries) {
    registry.push_back({"TypedObjectContainer", SubStorageName(*entry), SubStorageName(*entry)});
  }
  section.Add(Node::Stream("Container.Contents", ContainerContents(registry)));
  for (const Node& sub : subs) section.Add(sub);
  return section;
}

struct Layout {
  std::string configuration_name;
  std::vector<MdEntryInfo> entries;
  int pictures = 0;
  size_t meta_size = 0;
  size_t entry_budget = kEntryBudget;
  uint64_t seed = 1;
};

Node Assemble(const Layout& layout, MdSummary* summary) {
  Random random(layout.seed);
  // Pictures, metadata and entries have a generator each, so that how much one part draws does not
  // shift the random values of the others.
  Random picture_random = random.Fork(1);
  Random meta_random = random.Fork(2);
  Random entry_random = random.Fork(3);

  PictureSet pictures = MakePictures(layout.pictures, picture_random);

  MetadataOptions meta;
  meta.configuration_name = layout.configuration_name;
  uint64_t max_id = 1;
  for (const MdEntryInfo& entry : layout.entries) {
    (entry.processing ? meta.processings : meta.reports).push_back(entry.meta);
    // The first free id must lie above the ids in use: with 215 as the highest it becomes 216,
    // while the TagStream below carries 215 itself. An id that does not start with a number makes
    // std::stoull throw.
    max_id = std::max<uint64_t>(max_id, std::stoull(entry.meta.id));
  }
  meta.first_free_id = max_id + 1;
  meta.target_size = layout.meta_size;
  const std::string meta_stream = MetadataStream(meta, meta_random);

  // These point into layout.entries, which outlives them and is not changed here. An entry's
  // pointer and its sub-storage go to matching lists in the same turn, which SectionStorage relies
  // on.
  std::vector<const MdEntryInfo*> reports, processings;
  std::vector<Node> report_subs, processing_subs;
  for (const MdEntryInfo& entry : layout.entries) {
    WorkBookOptions workbook = WorkBookOfBudget(layout.entry_budget, entry_random);
    workbook.dialog.metadata_letter = entry.metadata_letter;
    workbook.dialog.pictures = entry.pictures;
    Node sub = Node::Storage(SubStorageName(entry));
    sub.Add(Node::Stream("Container.Contents",
                         ContainerContents({{"WorkBookContainer", "WorkBook", "WorkBook"}})));
    // book refers to the node inside sub, so it is filled before sub is moved into its list and
    // not touched afterwards.
    Node& book = sub.Add(Node::Storage("WorkBook"));
    for (Node& element : WorkBookElements(workbook, entry_random)) book.Add(std::move(element));
    (entry.processing ? processings : reports).push_back(&entry);
    (entry.processing ? processing_subs : report_subs).push_back(std::move(sub));
  }

  Node root = Node::Storage("");
  root.Add(Node::Stream("Container.Contents",
                        ContainerContents({{"MetaDataContainer", "Metadata", "Metadata"},
                                           {"SubcontoContainer", "Subconto", "Subconto"},
                                           {"DocumentContainer", "Document", "Document"},
                                           {"JournalContainer", "Journal", "Journal"},
                                           {"ReportContainer", "Report", "Report"},
                                           {"TypedTextContainer", "TypedText", "TypedText"},
                                           {"UserDefContainer", "UserDef", "UserDef"},
                                           {"PictureContainer", "Picture", "Picture"},
                                           {"CalcVarContainer", "CalcVar", "CalcVar"},
                                           {"GlobalDataContainer", "GlobalData", "GlobalData"}})));
  Node& metadata = root.Add(Node::Storage("Metadata"));
  metadata.Add(Node::Stream(
      "Container.Contents",
      ContainerContents({{"MetaDataStream", "Main MetaData Stream", "Main MetaData Stream"},
                         {"GuidHistoryContainer", "GUIDData", "GUIDData"},
                         {"TagStream", "TagStream", "TagStream"}})));
  metadata.Add(Node::Stream("Main MetaData Stream", meta_stream));
  metadata.Add(Node::Stream("GUIDData", random.Bytes(64 + 24 * layout.entries.size())));
  metadata.Add(Node::Stream("TagStream", "{\r\n{\"TagStream\",\"" + std::to_string(max_id) +
                                             "\"},\r\n{\"Version\",\"10011\"}}\r\n"));
  // The root registry names these storages too, so they exist even without content, with a
  // registry that is just {\"Container.Contents\"} and a line break.
  for (const char* empty :
       {"Subconto", "Document", "Journal", "TypedText", "UserDef", "GlobalData"}) {
    root.Add(Node::Storage(empty)).Add(Node::Stream("Container.Contents", ContainerContents({})));
  }
  root.Add(SectionStorage("Report", reports, report_subs));
  root.Add(SectionStorage("CalcVar", processings, processing_subs));
  root.Add(std::move(pictures.storage));

  // Comes after the last Add, so that content_bytes covers the whole tree. Only the storage was
  // moved out of pictures; its byte count is still there to read.
  if (summary != nullptr) {
    summary->entries = layout.entries;
    summary->meta_bytes = meta_stream.size();
    summary->picture_bytes = pictures.picture_bytes;
    summary->content_bytes = root.TotalBytes();
  }
  return root;
}

// Unique names: a repeated one gets a number behind it, as a developer would.
std::string UniqueName(std::string name, std::set<std::string>& used) {
  // The result is entered in the set too, numbered or not: three requests for Prices return
  // Prices, Prices2 and Prices3.
  if (used.insert(name).second) return name;
  for (int n = 2;; ++n) {
    const std::string numbered = name + std::to_string(n);
    if (used.insert(numbered).second) return numbered;
  }
}

}  // namespace

Node BuildMd(const MdOptions& options, MdSummary* summary) {
  Random random(options.seed);
  Random names = random.Fork(10);
  Layout layout;
  layout.seed = random.Next();
  layout.configuration_name =
      options.configuration_name.empty() ? ConfigurationName(names) : options.configuration_name;
  layout.pictures = std::max(options.pictures, 0);
  // Negative counts are taken as zero, for the sum here and for the pictures above.
  const int entries = std::max(options.reports, 0) + std::max(options.processings, 0);
  // With 25 entries the default is 65536 + 38400 = 103936 bytes.
  layout.meta_size = options.meta_size != 0 ? options.meta_size : 64 * 1024 + 1536 * entries;

  std::set<std::string> used;
  uint64_t id = 100 + random.Between(0, 50);
  for (int i = 0; i < entries; ++i) {
    MdEntryInfo entry;
    // Reports come first: with 20 reports and 5 processings, indexes 0 to 19 are reports and 20 to
    // 24 processings.
    entry.processing = i >= options.reports;
    // The step is at least one, so ids rise strictly and no two entries share a sub-storage name.
    id += static_cast<uint64_t>(random.Between(1, 40));
    entry.meta.id = std::to_string(id);
    entry.meta.name =
        UniqueName(entry.processing ? ProcessingName(names) : ReportName(names), used);
    entry.meta.synonym = random.Chance(0.6) ? Phrase(names) : "";
    if (random.Chance(options.bound_share)) entry.metadata_letter = MetadataLetter(random);
    if (random.Chance(options.picture_share)) {
      const int shown = static_cast<int>(random.Between(1, 3));
      for (int k = 0; k < shown; ++k) {
        // One reference in twenty names a picture the configuration lacks.
        const int64_t limit = layout.pictures + (random.Chance(0.05) ? 10 : 0);
        // Offsets go up to limit - 1. With 10 pictures that is 9, or 19 under the wider limit,
        // where offsets from 10 on lie beyond the pictures made. With no pictures and the plain
        // limit, max holds the offset at 0.
        entry.pictures.push_back(kFirstPictureNumber + static_cast<uint32_t>(random.Between(
                                                           0, std::max<int64_t>(limit - 1, 0))));
      }
    }
    layout.entries.push_back(std::move(entry));
  }

  layout.entry_budget = kEntryBudget;
  if (options.md_size != 0 && entries > 0) {
    // What is left for the entries after metadata and pictures (about
    // 5.2 KB per picture, 150 KB plus 2 KB per picture of gallery).
    const size_t fixed = layout.meta_size + static_cast<size_t>(layout.pictures) * (5300 + 2048) +
                         150 * 1024 + static_cast<size_t>(entries) * kEntryOverhead;
    // The sizes are unsigned, so a target below the fixed part must be caught before subtracting,
    // or it would wrap to a huge budget. For 1048576 bytes, 25 entries, 10 pictures and default
    // metadata, fixed is 361016 and each entry gets 27502; the floor of 2048 holds for small
    // targets.
    const size_t left = options.md_size > fixed ? options.md_size - fixed : 0;
    layout.entry_budget = std::max<size_t>(2048, left / static_cast<size_t>(entries));
  }
  return Assemble(layout, summary);
}

Node BuildMdOf(const std::string& configuration_name, const std::vector<MdEntryInfo>& entries,
               int pictures, size_t meta_size, uint64_t seed) {
  // Nothing is defaulted or clamped on this path: the name, the picture count and a meta_size of 0
  // go to Assemble as they are. The entry budget is a constant 12 KB, less than half of what
  // BuildMd starts from.
  Layout layout;
  layout.configuration_name = configuration_name;
  layout.entries = entries;
  layout.pictures = pictures;
  layout.meta_size = meta_size;
  layout.entry_budget = 12 * 1024;
  layout.seed = seed;
  return Assemble(layout, nullptr);
}

}  // namespace gen
