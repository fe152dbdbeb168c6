// The catalogue build: counts from the storages, the caption, the entry
// ranges found by the section lookups in their order, the metadata copy.
#include "exporter/core/catalogue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "container/error.h"
#include "container/text.h"
#include "exporter/tests/md_fixture.h"
#include "exporter/tests/test_views.h"

namespace karvel {
namespace {

using testing::FixtureEntry;
using testing::MdFixture;
using testing::RecordingCatalogue;
using testing::TempDir;

std::string Utf8(const std::string& cp1251) { return container::Cp1251ToUtf8(cp1251); }

std::vector<std::string> Utf8Entries(const RecordingCatalogue& view) {
  std::vector<std::string> entries;
  for (const std::string& entry : view.entries) entries.push_back(Utf8(entry));
  return entries;
}

MdFixture TwoReportsOneProcessing() {
  MdFixture fixture;
  fixture.config_name = "Торговля";
  fixture.entries = {{.report = true, .id = "12", .name = "Продажи", .dialog = ""},
                     {.report = false, .id = "7", .name = "Загрузка", .dialog = ""},
                     {.report = true, .id = "3", .name = "Остатки", .dialog = ""}};
  return fixture;
}

TEST(CatalogueTest, BuildShowsCaptionEntriesInOrderAndKeepsMetadataCopy) {
  TempDir dir;
  const auto md = dir.path() / "1Cv7.MD";
  const MdFixture fixture = TwoReportsOneProcessing();
  testing::WriteMd(md, fixture);
  const std::string md_bytes = testing::ReadFileBytes(md);

  WorkingState state;
  RecordingCatalogue view;
  BuildCatalogue(state, md, view);

  EXPECT_EQ(view.caption, " Karvel:  Торговля          Отчетов: 2   Обработок: 1");
  EXPECT_EQ(Utf8Entries(view),
            (std::vector<std::string>{"12,Продажи,,   [отчет]", "3,Остатки,,   [отчет]",
                                      "7,Загрузка,,   [обработка]"}));
  EXPECT_EQ(view.check_all, 1);
  EXPECT_TRUE(view.notices.empty());
  ASSERT_TRUE(state.MdStorage);
  EXPECT_FALSE(state.SectionStorage);
  EXPECT_EQ(state.ExportDir, dir.path() / "OutExtForms");
  EXPECT_TRUE(std::filesystem::is_directory(state.ExportDir));
  const std::string metadata = testing::MetadataBytes(fixture);
  ASSERT_TRUE(state.MetaStreamCopy);
  EXPECT_EQ(*state.MetaStreamCopy, metadata + std::string(1, '\0'));
  EXPECT_EQ(state.MetaStreamCopy->size(), metadata.size() + 1);

  // Choosing the same file again rebuilds the list from scratch.
  BuildCatalogue(state, md, view);
  EXPECT_EQ(view.entries.size(), 3u);
  EXPECT_EQ(view.check_all, 2);
  state = WorkingState();  // releases the file before its bytes are compared
  EXPECT_EQ(testing::ReadFileBytes(md), md_bytes);
}

TEST(CatalogueTest, ListOnlyOptionsCreateNothing) {
  TempDir dir;
  const auto md = dir.path() / "1Cv7.MD";
  MdFixture fixture = TwoReportsOneProcessing();
  fixture.pictures = {{"__Picture.00000001", "png"}};
  testing::WriteMd(md, fixture);
  WorkingState state;
  RecordingCatalogue view;
  BuildCatalogue(state, md, view, CatalogueOptions{false, false, {}});
  EXPECT_EQ(view.entries.size(), 3u);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "OutExtForms"));
  EXPECT_TRUE(state.StagedPictureNames().empty());
  EXPECT_FALSE(state.staging);
}

// Metadata texts with their own section lines: the entries come from the
// lines between the start and end lookups, found in the order the format
// needs, ignoring letter case.
struct RangeCase {
  const char* what;
  std::vector<std::string> lines;
  std::vector<std::string> expected;  // UTF-8 entries
};

TEST(CatalogueTest, EntryRangesFollowTheSectionLookups) {
  const std::string head = "{\r\n{\"TaskItem\",\r\n{\"1\",\"Имя\",\"\",\"\"}},\r\n";
  const std::vector<RangeCase> cases = {
      {"empty report list right before CJ",
       {"{\"ReportList\"},", "{\"CJ\"},", "{\"CalcVars\"},", "{\"Groups\"},"},
       {}},
      {"CJ with content: the empty form is looked up first",
       {"{\"ReportList\",", "{\"1\",\"A\"},", "{\"CJ\",", "{\"2\",\"B\"}},", "{\"CJ\"},"},
       {"1,A   [отчет]", "CJ,   [отчет]", "2,B   [отчет]"}},
      {"both report list forms: the one with content first",
       {"{\"ReportList\"},", "{\"1\",\"A\"},", "{\"ReportList\",", "{\"2\",\"B\"}},", "{\"CJ\"},"},
       {"2,B   [отчет]"}},
      {"letter case is ignored",
       {"{\"reportlist\",", "{\"5\",\"E\"}},", "{\"cj\"},"},
       {"5,E   [отчет]"}},
      {"a trailing space hides the line",
       {"{\"ReportList\", ", "{\"CJ\"},"},
       // no start line: the entries begin with line 0 of the text
       {"   [отчет]", "TaskItem,   [отчет]", "1,Имя,,   [отчет]", "ReportList,   [отчет]"}},
      {"end before start gives nothing", {"{\"CJ\"},", "{\"ReportList\",", "{\"1\",\"A\"}},"}, {}},
      {"no end line gives nothing", {"{\"ReportList\",", "{\"1\",\"A\"}},"}, {}},
      {"processings between CalcVars and Groups",
       {"{\"ReportList\"},", "{\"CJ\"},", "{\"CalcVars\",", "{\"9\",\"P\"}},", "{\"Groups\",",
        "{\"Groups\"},"},
       {"9,P   [обработка]"}},
  };
  TempDir dir;
  const auto md = dir.path() / "1Cv7.MD";
  for (const RangeCase& test : cases) {
    SCOPED_TRACE(test.what);
    MdFixture fixture;
    fixture.entries = {{.report = true, .id = "1", .name = "A", .dialog = ""},
                       {.report = false, .id = "9", .name = "P", .dialog = ""}};
    std::string text = head;
    for (const std::string& line : test.lines) text += line + "\r\n";
    fixture.metadata_bytes = container::Utf8ToCp1251(text);  // no prefix: line 0 is "{"
    testing::WriteMd(md, fixture);
    WorkingState state;
    RecordingCatalogue view;
    BuildCatalogue(state, md, view, CatalogueOptions{false, false, {}});
    EXPECT_EQ(Utf8Entries(view), test.expected);
  }
}

TEST(CatalogueTest, CaptionNeedsTaskItemAtLineOneOrLater) {
  TempDir dir;
  const auto md = dir.path() / "1Cv7.MD";
  MdFixture fixture;
  fixture.entries = {{.report = true, .id = "1", .name = "A", .dialog = ""}};
  // Without a prefix the TaskItem line is line 0: no name, and the caption
  // is the window's caption at start, not the earlier file's.
  fixture.metadata_bytes =
      "{\"TaskItem\",\r\n{\"1\",\"Имя\",\"\",\"\"}},\r\n{\"ReportList\",\r\n{\"1\",\"A\"}},\r\n{"
      "\"CJ\"},\r\n";
  fixture.metadata_bytes = container::Utf8ToCp1251(fixture.metadata_bytes);
  testing::WriteMd(md, fixture);
  WorkingState state;
  RecordingCatalogue view;
  view.caption = "earlier caption";
  BuildCatalogue(state, md, view, CatalogueOptions{false, false, {}});
  EXPECT_EQ(view.caption, " Karvel");
  EXPECT_EQ(view.entries.size(), 1u);
}

TEST(CatalogueTest, ZeroByteInLengthPrefixStillGivesAllLines) {
  TempDir dir;
  const auto md = dir.path() / "1Cv7.MD";
  MdFixture fixture;
  fixture.entries = {{.report = true, .id = "1", .name = "A", .dialog = ""}};
  std::string text = "{\r\n{\"TaskItem\",\r\n{\"1\",\"Имя\",\"\",\"\"}},\r\n{\"ReportList\",\r\n";
  text += "{\"1\",\"A\"}},\r\n{\"CJ\"},\r\n";
  text = container::Utf8ToCp1251(text);
  text.resize(256, ' ');  // length 256: the prefix is FF 00 01
  fixture.metadata_bytes = testing::WithLengthPrefix(text);
  ASSERT_EQ(fixture.metadata_bytes[1], '\0');
  testing::WriteMd(md, fixture);
  WorkingState state;
  RecordingCatalogue view;
  BuildCatalogue(state, md, view, CatalogueOptions{false, false, {}});
  EXPECT_EQ(view.caption, " Karvel:  Имя          Отчетов: 1   Обработок: 0");
  EXPECT_EQ(Utf8Entries(view), std::vector<std::string>{"1,A   [отчет]"});
  // The copy keeps the zero byte: it is the stream's bytes plus one zero.
  EXPECT_EQ(*state.MetaStreamCopy, fixture.metadata_bytes + std::string(1, '\0'));
}

TEST(CatalogueTest, EmptyConfigurationShowsTheNoticeAndKeepsThePreviousCopy) {
  TempDir dir;
  const auto full = dir.path() / "full" / "1Cv7.MD";
  const auto empty = dir.path() / "empty" / "1Cv7.MD";
  std::filesystem::create_directories(full.parent_path());
  std::filesystem::create_directories(empty.parent_path());
  testing::WriteMd(full, TwoReportsOneProcessing());
  MdFixture nothing;
  nothing.pictures = {{"__Picture.00000001", "png"}};
  testing::WriteMd(empty, nothing);

  WorkingState state;
  RecordingCatalogue view;
  BuildCatalogue(state, full, view);
  const std::string copy = *state.MetaStreamCopy;
  const std::string caption = view.caption;
  state.DeleteStagedPictures();
  BuildCatalogue(state, empty, view);
  EXPECT_EQ(view.notices, std::vector<std::string>{
                              "В данной конфигурации встроенные отчеты и обработки отсуствуют!"});
  EXPECT_TRUE(view.entries.empty());
  EXPECT_NE(caption, " Karvel");
  EXPECT_EQ(view.caption, " Karvel");  // nothing of the earlier file over an empty list
  EXPECT_EQ(*state.MetaStreamCopy, copy);
  EXPECT_FALSE(std::filesystem::exists(empty.parent_path() / "OutExtForms"));
  EXPECT_TRUE(state.MdStorage);
  EXPECT_TRUE(state.StagedPictureNames().empty());
  EXPECT_EQ(view.check_all, 1);  // only the first build's
}

// Failures: the message names the file and the element; what was done stays.
TEST(CatalogueTest, FailuresNameTheFileAndElement) {
  TempDir dir;
  const auto md = dir.path() / "1Cv7.MD";
  WorkingState state;
  RecordingCatalogue view;
  EXPECT_THAT([&] { BuildCatalogue(state, md, view); },
              ::testing::ThrowsMessage<container::Error>(::testing::HasSubstr(md.string())));
  EXPECT_FALSE(state.MdStorage);
  // The folder this build made goes again with the failure, while empty.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "OutExtForms"));

  // TaskItem as the last line: no line after it.
  MdFixture fixture;
  fixture.entries = {{.report = true, .id = "1", .name = "A", .dialog = ""}};
  fixture.metadata_bytes = testing::WithLengthPrefix("{\r\n{\"TaskItem\",");
  testing::WriteMd(md, fixture);
  EXPECT_THAT(
      [&] { BuildCatalogue(state, md, view); },
      ::testing::ThrowsMessage<container::Error>(::testing::StrEq("List index out of bounds (2)")));
  EXPECT_TRUE(state.MdStorage);  // stays open on the new file
}

// OutExtForms stays only beside a configuration that lists something; one
// that was there before the build is never taken away.
TEST(CatalogueTest, AWrongChoiceLeavesNoExportFolder) {
  const struct {
    const char* what;
    bool text_file;      // a text file named 1Cv7.MD, else a configuration
    bool with_entries;   // the configuration lists entries
    bool folder_before;  // OutExtForms exists before the build
    bool folder_after;
  } cases[] = {
      {"text file", true, false, false, false},
      {"no reports", false, false, false, false},
      {"text file, folder there", true, false, true, true},
      {"no reports, folder there", false, false, true, true},
      {"entries", false, true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const auto md = dir.path() / "1Cv7.MD";
    const auto out = dir.path() / "OutExtForms";
    if (c.text_file) {
      testing::WriteFileBytes(md, "это не конфигурация\r\n");
    } else {
      testing::WriteMd(md, c.with_entries ? TwoReportsOneProcessing() : MdFixture{});
    }
    if (c.folder_before) std::filesystem::create_directory(out);
    WorkingState state;
    RecordingCatalogue view;
    try {
      BuildCatalogue(state, md, view, CatalogueOptions{true, false, {}});
    } catch (const container::Error&) {
      EXPECT_TRUE(c.text_file);
    }
    EXPECT_EQ(std::filesystem::is_directory(out), c.folder_after);
    EXPECT_EQ(view.entries.empty(), !c.with_entries);
  }
}

TEST(CatalogueTest, MissingPictureStorageListsEntriesButChecksNone) {
  TempDir dir;
  const auto md = dir.path() / "1Cv7.MD";
  MdFixture fixture = TwoReportsOneProcessing();
  fixture.has_picture_storage = false;
  testing::WriteMd(md, fixture);
  WorkingState state;
  RecordingCatalogue view;
  EXPECT_THAT([&] { BuildCatalogue(state, md, view); },
              ::testing::ThrowsMessage<container::Error>(::testing::AllOf(
                  ::testing::HasSubstr("Picture"), ::testing::HasSubstr(md.string()))));
  EXPECT_EQ(view.entries.size(), 3u);
  EXPECT_EQ(view.check_all, 0);
  EXPECT_TRUE(state.StagedPictureNames().empty());
}

}  // namespace
}  // namespace karvel
