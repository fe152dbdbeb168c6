// The generated configuration must read, through the routines the programs
// use, as the configuration it claims to be: every entry listed and stored,
// dialogs bound exactly where intended, pictures that exist.
#include "bench/gen/md.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/gen/demo.h"
#include "bench/gen/dialog_text.h"
#include "bench/gen/words.h"
#include "container/MyFunct.h"
#include "container/dialog.h"
#include "container/text.h"

namespace gen {
namespace {

// Builds configurations in memory and compares the element tree, the catalogue text inside it and
// the MdSummary that BuildMd fills. ExpectConsistent does the comparing: ListedIds draws the ids
// from the catalogue and SubStorageIds from the tree, and both are held against the summary.
// Elements are reached through Child, which throws on a missing name, so the test ends there
// instead of following a null pointer; its reference lives only as long as the tree. The other
// tests cover seeds, sizes and the demo configuration.
const Node& Child(const Node& node, const std::string& name) {
  const Node* child = node.Find(name);
  if (child == nullptr) throw std::runtime_error("no element " + name + " in " + node.name);
  return *child;
}

// The ids the catalogue would list between the start tag and the end tag,
// found the way the catalogue finds them.
std::vector<std::string> ListedIds(const std::vector<std::string>& lines, const char* start,
                                   const char* start_empty, const char* end,
                                   const char* end_empty) {
  int first = container::IndexOfLine(lines, start);
  if (first < 0) first = container::IndexOfLine(lines, start_empty);
  int last = container::IndexOfLine(lines, end);
  if (last < 0) last = container::IndexOfLine(lines, end_empty);
  std::vector<std::string> ids;
  // Only the lines strictly between the tags count. With no end tag last is -1, the loop does not
  // run and the list is empty.
  for (int i = first + 1; i <= last - 1; ++i) {
    std::string entry = lines[static_cast<size_t>(i)];
    // An entry such as {"12","Name"}, is stripped to 12,Name and then cut at the first comma,
    // giving 12. Without a comma find returns npos and the whole entry is the id.
    for (const char* drop : {"\"", "{", "},", "}"}) entry = container::ReplaceAll(entry, drop, "");
    ids.push_back(container::Trim(entry.substr(0, entry.find(','))));
  }
  return ids;
}

// The ids in stored order: Report_Number17 gives 17 for the prefix Report_Number. Children named
// otherwise, such as the section's registry, are passed over.
std::vector<std::string> SubStorageIds(const Node& section, const std::string& prefix) {
  std::vector<std::string> ids;
  for (const Node& child : section.children) {
    if (child.name.starts_with(prefix)) ids.push_back(child.name.substr(prefix.size()));
  }
  return ids;
}

// Works byte by byte. The cast to unsigned char is needed because tolower is undefined for
// negative values, which bytes above 0x7F are where char is signed.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  });
  return text;
}

// A failed ASSERT in here leaves only this function, and the calling test goes on; an exception
// from Child ends the whole test.
void ExpectConsistent(const Node& md, const MdSummary& summary, int pictures) {
  const std::vector<std::string> lines = container::SplitLines(
      container::CatalogueTextOfBytes(Child(Child(md, "Metadata"), "Main MetaData Stream").bytes));
  std::vector<std::string> report_ids, processing_ids;
  // Splits the ids by kind but keeps the summary's order. The checks below compare whole vectors,
  // so a wrong order or a duplicate fails as well as a missing id.
  for (const MdEntryInfo& entry : summary.entries) {
    (entry.processing ? processing_ids : report_ids).push_back(entry.meta.id);
  }
  const Node& report = Child(md, "Report");
  const Node& calc_var = Child(md, "CalcVar");
  // One further element besides the entries: the section's registry.
  EXPECT_EQ(report.children.size(), report_ids.size() + 1);
  EXPECT_EQ(calc_var.children.size(), processing_ids.size() + 1);
  EXPECT_NE(report.Find("Container.Contents"), nullptr);
  EXPECT_NE(calc_var.Find("Container.Contents"), nullptr);
  EXPECT_EQ(SubStorageIds(report, "Report_Number"), report_ids);
  EXPECT_EQ(SubStorageIds(calc_var, "CalcVar_Number"), processing_ids);
  // With no reports the catalogue list is not looked up, though the stored ids were still compared
  // with an empty vector above. The processings are treated alike.
  if (!report_ids.empty()) {
    EXPECT_EQ(ListedIds(lines, "{\"ReportList\",", "{\"ReportList\"},", "{\"CJ\"},", "{\"CJ\","),
              report_ids);
  }
  if (!processing_ids.empty()) {
    EXPECT_EQ(
        ListedIds(lines, "{\"CalcVars\",", "{\"CalcVars\"},", "{\"Groups\",", "{\"Groups\"},"),
        processing_ids);
  }
  // Asks for more than presence: index 0, the first line, fails too.
  EXPECT_GE(container::IndexOfLine(lines, "{\"TaskItem\","), 1);

  const Node& picture = Child(md, "Picture");
  // The registry and the gallery come on top of the pictures, so 30 pictures make 32 children.
  // This has to be an ASSERT, since the next lines index the first two.
  ASSERT_EQ(picture.children.size(), static_cast<size_t>(pictures) + 2);
  EXPECT_EQ(picture.children[0].name, "Container.Contents");
  EXPECT_EQ(picture.children[1].name, "Gallery");

  for (const MdEntryInfo& entry : summary.entries) {
    SCOPED_TRACE(entry.meta.id);
    const Node& sub =
        Child(entry.processing ? calc_var : report,
              (entry.processing ? "CalcVar_Number" : "Report_Number") + entry.meta.id);
    ASSERT_NE(sub.Find("Container.Contents"), nullptr);
    const Node& book = Child(sub, "WorkBook");
    EXPECT_NE(Child(book, "Container.Contents")
                  .bytes.find("{\"DialogEditor\",\"Dialog Stream\",\"Dialog Form\",\"\"}"),
              std::string::npos);
    for (const char* name : {"Container.Profile", "MD Programm text"}) {
      EXPECT_NE(book.Find(name), nullptr) << name;
    }
    // BuildErt gives a report file elements of these names, so neither the entry nor its WorkBook
    // may hold one already.
    for (const char* taken : {"Main MetaData Stream", "Inplace description", "Picture"}) {
      EXPECT_EQ(book.Find(taken), nullptr) << taken;
      EXPECT_EQ(sub.Find(taken), nullptr) << taken;
    }
    const std::string& dialog = Child(book, "Dialog Stream").bytes;
    // A metadata letter of zero marks an entry whose dialog is not bound.
    EXPECT_EQ(container::NeedsMetadata(dialog), entry.metadata_letter != 0);
    std::vector<std::string> expected;
    for (uint32_t number : entry.pictures) expected.push_back(Lower(PictureElementName(number)));
    std::vector<std::string> referenced;
    for (const std::string& name : container::ReferencedPictures(dialog)) {
      referenced.push_back(Lower(name));
    }
    // Both sides are lowered and sorted, so case and order do not matter. Repeats still do: a name
    // reported twice must be in the summary twice.
    std::sort(expected.begin(), expected.end());
    std::sort(referenced.begin(), referenced.end());
    EXPECT_EQ(referenced, expected);
  }
}

// One size of configuration to try. The members are filled by position, so {5, 0, 2} means five
// reports, no processings and two pictures; reordering them would change the shapes below.
struct Shape {
  int reports;
  int processings;
  int pictures;
};

TEST(GeneratedMd, ListsAndStoresEveryEntryWithTheIntendedDialogs) {
  for (const Shape shape : {Shape{0, 3, 0}, Shape{5, 0, 2}, Shape{40, 12, 30}}) {
    SCOPED_TRACE(std::to_string(shape.reports) + "/" + std::to_string(shape.processings));
    MdOptions options;
    options.reports = shape.reports;
    options.processings = shape.processings;
    options.pictures = shape.pictures;
    // Which entries are bound or show pictures is read back from the summary, so these shares need
    // not come out exactly. The first shape asks for pictures in half its dialogs while having
    // none to show.
    options.bound_share = 0.5;
    options.picture_share = 0.5;
    MdSummary summary;
    const Node md = BuildMd(options, &summary);
    // ExpectConsistent only holds the summary against the tree, so the requested number of entries
    // has to be checked here.
    ASSERT_EQ(summary.entries.size(), static_cast<size_t>(shape.reports + shape.processings));
    ExpectConsistent(md, summary, shape.pictures);
  }
}

// Every name and byte of the tree, in order.
std::string Flatten(const Node& node) {
  // The mark after the name tells an empty storage from an empty stream: "A/;" against "A=;".
  std::string flat = node.name + (node.is_storage ? "/" : "=") + node.bytes + ";";
  for (const Node& child : node.children) flat += Flatten(child);
  return flat;
}

TEST(GeneratedMd, SameSeedSameContentOtherSeedOther) {
  MdOptions options;
  options.seed = 5;
  const std::string a = Flatten(BuildMd(options));
  EXPECT_EQ(a, Flatten(BuildMd(options)));
  options.seed = 6;
  EXPECT_NE(a, Flatten(BuildMd(options)));
}

TEST(GeneratedMd, SizesFollowTheOptions) {
  MdOptions options;
  options.reports = 30;
  options.processings = 10;
  options.pictures = 20;
  options.meta_size = 300 * 1024;
  options.md_size = 4u << 20;
  MdSummary summary;
  BuildMd(options, &summary);
  // The catalogue may overshoot its target but not fall short: from 307200 to 315392 bytes here.
  EXPECT_GE(summary.meta_bytes, options.meta_size);
  EXPECT_LE(summary.meta_bytes, options.meta_size + 8 * 1024);
  // The content may miss its target by 40 percent either way, between 2516582 and 5872025 bytes
  // for 4 MiB. Multiplying before dividing matters, as 6 / 10 alone is 0 in integers.
  EXPECT_GT(summary.content_bytes, options.md_size * 6 / 10);
  EXPECT_LT(summary.content_bytes, options.md_size * 14 / 10);
}

TEST(DemoMd, HasRussianEntriesBoundDialogsAndPicturesThatExist) {
  const Node md = BuildDemoMd();
  const Node& picture = Child(md, "Picture");
  int entries = 0, bound = 0, showing = 0;
  for (const Node* section : {&Child(md, "Report"), &Child(md, "CalcVar")}) {
    for (const Node& sub : section->children) {
      // The registry is a child of the section but no entry, and Child would throw on its missing
      // WorkBook.
      if (sub.name == "Container.Contents") continue;
      ++entries;
      const std::string& dialog = Child(Child(sub, "WorkBook"), "Dialog Stream").bytes;
      bound += container::NeedsMetadata(dialog) ? 1 : 0;
      const std::vector<std::string> names = container::ReferencedPictures(dialog);
      showing += names.empty() ? 0 : 1;
      for (const std::string& name : names) {
        EXPECT_TRUE(std::any_of(picture.children.begin(), picture.children.end(),
                                [&](const Node& p) { return Lower(p.name) == Lower(name); }))
            << name;
      }
    }
  }
  // Each count includes the registry, so the demo has four reports and three processings.
  EXPECT_EQ(Child(md, "Report").children.size(), 5u);
  EXPECT_EQ(Child(md, "CalcVar").children.size(), 4u);
  // Together these two demand a mixture, at least one bound dialog and at least one that is not.
  EXPECT_GT(bound, 0);
  EXPECT_LT(bound, entries);
  EXPECT_GT(showing, 0);
  const std::string meta =
      container::CatalogueTextOfBytes(Child(Child(md, "Metadata"), "Main MetaData Stream").bytes);
  EXPECT_NE(meta.find(Cp1251("ОстаткиТоваров")), std::string::npos);
  EXPECT_NE(meta.find(Cp1251("Демонстрационная")), std::string::npos);
}

}  // namespace
}  // namespace gen
