// The ERT export of Button2Click: the root tree of an exported file, the
// registry rewrite, the metadata stream chosen by the dialog, the run's
// status texts, and how a failure ends the run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>

#include "container/error.h"
#include "container/minimal_metadata.h"
#include "container/text.h"
#include "exporter/tests/export_fixture.h"

namespace karvel {
namespace {

using testing::ElementTree;
using testing::ExportFixture;
using testing::FixtureEntry;
using testing::MdFixture;

const std::string kMetaEntry =
    R"({"MetaDataHolderContainer","Main MetaData Stream","Main MetaData Stream",""},)";
const std::string kDialogEntry = R"({"DialogEditor","Dialog Stream","Dialog Form",""})";

using testing::Cp;
using testing::FinalStatus;
using testing::StatusOf;
using testing::StoppedStatus;

MdFixture ReportAndProcessing() {
  MdFixture fixture;
  fixture.entries = {
      {.report = true,
       .id = "12",
       .name = "Продажи",
       .dialog = testing::PlainDialogLine("Период") + testing::MaskedFieldLine('N'),
       .work_book_streams = {{"MD Programm text", "Процедура"}},
       .top_streams = {{"Container.Profile", "profile"}}},
      {.report = false,
       .id = "7",
       .name = "Загрузка",
       .dialog = testing::PlainDialogLine("Склад") + testing::MaskedFieldLine('K')},
  };
  return fixture;
}

TEST(ExportTest, ReportAndProcessingGetTheExternalReportTree) {
  const MdFixture fixture = ReportAndProcessing();
  ExportFixture run(fixture);
  run.Run();

  const auto report = run.out() / "Продажи.ert";
  const auto processing = run.out() / "Загрузка.ert";
  EXPECT_EQ(run.run().statuses,
            (std::vector<std::string>{StatusOf(report), StatusOf(processing), FinalStatus(2)}));
  EXPECT_TRUE(run.run().log.empty());
  EXPECT_EQ(run.run().events, 2);

  const std::string registry = R"({"Container.Contents",)" + kMetaEntry + kDialogEntry +
                               R"(,{"TextDocument","MD Programm text","Module text",""}})";
  const std::string minimal(container::MinimalMetaData());
  const ElementTree report_tree = {
      {"Dialog Stream", Cp(fixture.entries[0].dialog)},
      {"MD Programm text", "Процедура"},
      {"Container.Profile", "profile"},
      {"Container.Contents", registry},
      {"Inplace description", ""},
      {"Main MetaData Stream", minimal},  // N is no metadata type
  };
  EXPECT_EQ(testing::ReadCompoundFile(report).Listing(), report_tree.Listing());
  ASSERT_EQ(minimal.size(), 1120u);

  const std::string copy = testing::MetadataBytes(fixture) + std::string(1, '\0');
  const ElementTree processing_tree = {
      {"Dialog Stream", Cp(fixture.entries[1].dialog)},
      {"Container.Contents", registry},
      {"Inplace description", ""},
      {"Main MetaData Stream", copy},  // K binds the dialog to the metadata
  };
  EXPECT_EQ(testing::ReadCompoundFile(processing).Listing(), processing_tree.Listing());

  testing::ExpectOlefileAgrees(report);
  testing::ExpectOlefileAgrees(processing);
  EXPECT_TRUE(run.state().SectionStorage);  // the last section stays open
  EXPECT_EQ(testing::ReadFileBytes(run.md()), run.md_bytes());
}

// The registry rewrite: the metadata entry in front of every dialog entry,
// written back as exactly its text.
TEST(ExportTest, RegistryRewrite) {
  struct Case {
    const char* what;
    std::string registry;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"twice", "{" + kDialogEntry + "," + kDialogEntry + "}",
       "{" + kMetaEntry + kDialogEntry + "," + kMetaEntry + kDialogEntry + "}"},
      {"none", R"({"Container.Contents"})", R"({"Container.Contents"})"},
      {"letter case differs: no match", R"({{"dialogEditor","Dialog Stream","Dialog Form",""}})",
       R"({{"dialogEditor","Dialog Stream","Dialog Form",""}})"},
      {"text after a zero byte is dropped", kDialogEntry + std::string(1, '\0') + "tail",
       kMetaEntry + kDialogEntry},
      {"empty", "", ""},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    MdFixture fixture;  // registries are ASCII: written as they are
    fixture.entries = {
        {.report = true, .id = "1", .name = "R", .dialog = "", .registry = test.registry}};
    ExportFixture run(fixture);
    run.Run();
    EXPECT_EQ(
        testing::StreamBytes(testing::ReadCompoundFile(run.out() / "R.ert"), "Container.Contents"),
        test.expected);
  }
}

// Each landed file reaches the view as a value, in list order and before
// its status: the entry, the path, its kind and metadata stream, the new
// size (that of the file on the disk) and the size the name held before.
TEST(ExportTest, ViewGetsEachLandedFileAsValuesInOrder) {
  MdFixture fixture = ReportAndProcessing();
  fixture.entries.push_back({.report = true, .id = "3", .name = "Остатки", .dialog = ""});
  ExportFixture run(fixture);
  const auto out = run.out();
  testing::WriteMd(out / "Загрузка.ert", MdFixture{});  // a file the export replaces
  const uint64_t before = std::filesystem::file_size(out / "Загрузка.ert");
  // The list: the reports, then the processings; the middle one is left out.
  run.run().checked = {true, false, true};
  run.Run();

  const std::vector<std::string> calls = run.run().calls;
  EXPECT_EQ(calls, (std::vector<std::string>{"landed 0", "status " + StatusOf(out / "Продажи.ert"),
                                             "landed 2", "status " + StatusOf(out / "Загрузка.ert"),
                                             "status " + FinalStatus(2)}));
  const std::vector<ExportedFile>& landed = run.run().landed;
  ASSERT_EQ(landed.size(), 2u);
  const struct {
    int index;
    const char* name;
    bool is_report;
    std::optional<uint64_t> before_bytes;
  } expected[] = {{0, "Продажи", true, std::nullopt}, {2, "Загрузка", false, before}};
  for (size_t i = 0; i < landed.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    const ExportedFile& file = landed[i];
    EXPECT_EQ(file.index, expected[i].index);
    EXPECT_EQ(file.entry_cp1251, run.run().entries[expected[i].index]);
    EXPECT_EQ(file.path, out / (std::string(expected[i].name) + ".ert"));
    EXPECT_EQ(file.is_report, expected[i].is_report);
    const std::string meta =
        testing::StreamBytes(testing::ReadCompoundFile(file.path), "Main MetaData Stream");
    EXPECT_EQ(file.full_metadata, meta != container::MinimalMetaData());
    EXPECT_EQ(file.bytes, std::filesystem::file_size(file.path));
    EXPECT_EQ(file.before_bytes, expected[i].before_bytes);
    EXPECT_TRUE(file.log_utf8.empty());
  }
}

TEST(ExportTest, UncheckedAndEmptyLists) {
  ExportFixture run(ReportAndProcessing());
  run.run().checked = {false, false};
  run.Run();
  EXPECT_EQ(run.run().statuses, std::vector<std::string>{FinalStatus(0)});
  EXPECT_FALSE(std::filesystem::exists(run.out() / "Продажи.ert"));

  run.run().entries.clear();
  run.run().statuses.clear();
  run.Run();
  EXPECT_TRUE(run.run().statuses.empty());
}

TEST(ExportTest, CheckMarkIsReadAfterPendingEvents) {
  ExportFixture run(ReportAndProcessing());
  run.run().checked = {true, true};
  run.run().on_events = [&](int call) {
    if (call == 0) run.run().checked[1] = false;  // the user unchecks while entry 0 runs
  };
  run.Run();
  EXPECT_TRUE(std::filesystem::exists(run.out() / "Продажи.ert"));
  EXPECT_FALSE(std::filesystem::exists(run.out() / "Загрузка.ert"));
  EXPECT_EQ(run.run().statuses.back(), FinalStatus(1));
}

// A stop asked while entry 0 is written ends the run before entry 1, saying
// so with the count written of those planned (the checked entries not
// reached count, the unchecked do not); progress follows every written file.
TEST(ExportTest, StopEndsTheRunAfterTheCurrentFile) {
  MdFixture fixture = ReportAndProcessing();
  fixture.entries.push_back({.report = true, .id = "3", .name = "Остатки", .dialog = ""});
  ExportFixture run(fixture);
  run.run().checked = {true, false, true};
  run.Run();
  EXPECT_EQ(run.run().progress, (std::vector<std::pair<int, int>>{{1, 1}, {2, 3}}));

  std::filesystem::remove_all(run.out() / "Продажи.ert");
  std::filesystem::remove_all(run.out() / "Загрузка.ert");
  run.run().statuses.clear();
  run.run().on_events = [&](int call) { run.run().stop = call == 1; };
  run.run().events = 0;
  run.Run();
  EXPECT_TRUE(std::filesystem::exists(run.out() / "Продажи.ert"));
  EXPECT_FALSE(std::filesystem::exists(run.out() / "Загрузка.ert"));
  EXPECT_EQ(run.run().statuses,
            (std::vector<std::string>{StatusOf(run.out() / "Продажи.ert"), StoppedStatus(1, 2)}));
  EXPECT_EQ(run.run().events, 2) << "no entry is reached after the stop";
}

// The window keeps commands away while a run lets messages through; should
// the state be released anyway, the run ends with an error, not a crash.
TEST(ExportTest, StateReleasedDuringTheRunEndsItWithAnError) {
  ExportFixture run(ReportAndProcessing());
  run.run().on_events = [&](int call) {
    if (call == 1) run.state().Close();
  };
  EXPECT_THROW(run.Run(), container::Error);
  EXPECT_TRUE(std::filesystem::exists(run.out() / "Продажи.ert"));
  EXPECT_EQ(run.run().statuses.size(), 1u);
}

TEST(ExportTest, SameNameTheLaterFileWinsAndBothCount) {
  MdFixture fixture;
  fixture.entries = {{.report = true, .id = "1", .name = "Итог", .dialog = "report dialog"},
                     {.report = false, .id = "2", .name = "Итог", .dialog = "processing dialog"}};
  ExportFixture run(fixture);
  run.Run();
  const auto file = run.out() / "Итог.ert";
  EXPECT_EQ(run.run().statuses,
            (std::vector<std::string>{StatusOf(file), StatusOf(file), FinalStatus(2)}));
  EXPECT_EQ(testing::StreamBytes(testing::ReadCompoundFile(file), "Dialog Stream"),
            "processing dialog");
}

TEST(ExportTest, ExistingFileIsReplacedNotMerged) {
  MdFixture fixture;
  fixture.entries = {{.report = true, .id = "1", .name = "R", .dialog = "d"}};
  ExportFixture run(fixture);
  MdFixture stale;  // any compound file with elements an export would not make
  testing::WriteMd(run.out() / "R.ert", stale);
  run.Run();
  EXPECT_EQ(testing::ReadCompoundFile(run.out() / "R.ert").Paths(),
            (std::vector<std::string>{"Dialog Stream", "Container.Contents", "Inplace description",
                                      "Main MetaData Stream"}));
}

TEST(ExportTest, FailureMidRunKeepsEarlierFilesAndStops) {
  MdFixture fixture;
  fixture.entries = {
      {.report = true, .id = "1", .name = "First", .dialog = "d"},
      {.report = true, .id = "2", .name = "Lost", .dialog = "d", .has_sub_storage = false},
      {.report = true, .id = "3", .name = "Third", .dialog = "d"}};
  ExportFixture run(fixture);
  EXPECT_THAT([&] { run.Run(); },
              ::testing::ThrowsMessage<container::Error>(::testing::AllOf(
                  ::testing::HasSubstr("2,Lost"), ::testing::HasSubstr("Report/Report_Number2"),
                  ::testing::HasSubstr(run.md().string()))));
  EXPECT_TRUE(std::filesystem::exists(run.out() / "First.ert"));
  EXPECT_FALSE(std::filesystem::exists(run.out() / "Lost.ert"));
  EXPECT_FALSE(std::filesystem::exists(run.out() / "Third.ert"));
  EXPECT_EQ(run.run().statuses, std::vector<std::string>{StatusOf(run.out() / "First.ert")});
  EXPECT_EQ(testing::ReadFileBytes(run.md()), run.md_bytes());
}

// A copied element that takes a name the export must create: the entry ends
// with an error naming it, rather than writing into an element never opened.
TEST(ExportTest, ElementInTheWayEndsTheEntryClearly) {
  struct Case {
    const char* label;
    FixtureEntry entry;
    bool pictures;
    std::string element;
  };
  const std::vector<Case> cases = {
      {"lifted metadata stream",
       {.id = "1",
        .name = "R",
        .dialog = "d",
        .work_book_streams = {{"Main MetaData Stream", "old"}}},
       false,
       "Main MetaData Stream"},
      {"copied Picture stream",
       {.id = "1",
        .name = "R",
        .dialog = testing::PictureLine("PICTURE", "1"),
        .top_streams = {{"Picture", "not a storage"}}},
       true,
       "«Picture»"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.label);
    MdFixture fixture;
    fixture.entries = {test.entry};
    fixture.pictures = {{"Gallery", "picture bytes"}};
    ExportFixture run(fixture);
    run.run().pictures = test.pictures;
    EXPECT_THAT([&] { run.Run(); },
                ::testing::ThrowsMessage<container::Error>(::testing::AllOf(
                    ::testing::HasSubstr(test.element), ::testing::HasSubstr("R.ert"))));
    // No half-made file appears under the report's name.
    EXPECT_FALSE(std::filesystem::exists(run.out() / "R.ert"));
    EXPECT_TRUE(run.run().statuses.empty());
  }
}

// A sub-storage without an element the export reads ends the run at that
// step, with the element named.
TEST(ExportTest, MissingElementsOfTheSubStorageEndTheRun) {
  struct Case {
    FixtureEntry entry;
    std::string element;
  };
  const std::vector<Case> cases = {
      {{.id = "1", .name = "R", .has_registry = false}, "«Container.Contents»"},
      {{.id = "1", .name = "R", .has_dialog = false}, "«Dialog Stream»"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.element);
    MdFixture fixture;
    fixture.entries = {test.entry};
    ExportFixture run(fixture);
    EXPECT_THAT([&] { run.Run(); },
                ::testing::ThrowsMessage<container::Error>(::testing::AllOf(
                    ::testing::HasSubstr(test.element), ::testing::HasSubstr("R.ert"))));
    EXPECT_TRUE(run.run().statuses.empty());
  }
}

TEST(ExportTest, UnsafeEntryNamesEndTheRunAndWriteNothingOutside) {
  for (const std::string name :
       {"..", ".", "", "../evil", "sub/evil", "back\\slash", "C:evil", "tab\there"}) {
    SCOPED_TRACE(name);
    MdFixture fixture;
    fixture.entries = {{.report = true, .id = "1", .name = name, .dialog = "d"}};
    ExportFixture run(fixture);
    EXPECT_THROW(run.Run(), container::Error);
    EXPECT_TRUE(std::filesystem::is_empty(run.out()));
    std::vector<std::string> top;
    for (const auto& entry : std::filesystem::directory_iterator(run.md().parent_path())) {
      top.push_back(entry.path().filename().string());
    }
    std::sort(top.begin(), top.end());
    EXPECT_EQ(top, (std::vector<std::string>{"1Cv7.MD", "OutExtForms"}));
    EXPECT_TRUE(run.run().statuses.empty());
  }
}

// An export folder that cannot take the files: the message says why, not
// only that the folder is missing.
TEST(ExportTest, ExportFolderFailuresNameTheTrueCause) {
  MdFixture fixture;
  fixture.entries = {{.report = true, .id = "1", .name = "R", .dialog = "d"}};
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path& base)> prepare;
    std::string out;  // below base; "" for OutExtForms next to the MD
    std::string cause;
  };
  const std::vector<Case> cases = {
      {"OutExtForms cannot be made: a file has its name",
       [](const std::filesystem::path& base) {
         testing::WriteFileBytes(base / "OutExtForms", "a file");
       },
       "", "не создана: на её месте уже есть файл с таким именем"},
      {"a folder below a file",
       [](const std::filesystem::path& base) { testing::WriteFileBytes(base / "plain", "x"); },
       "plain/out", "не создана: часть пути к ней — не папка, а файл"},
      {"the folder removed after the build", nullptr, "",
       "нет (её удалили после выбора конфигурации)"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    testing::TempDir dir;
    const auto md = dir.path() / "1Cv7.MD";
    testing::WriteMd(md, fixture);
    if (test.prepare) test.prepare(dir.path());
    WorkingState state;
    testing::RecordingCatalogue catalogue;
    const std::filesystem::path out = test.out.empty() ? "" : dir.path() / test.out;
    BuildCatalogue(state, md, catalogue, CatalogueOptions{}, out);
    if (!test.prepare) std::filesystem::remove_all(state.ExportDir);
    testing::RecordingExport view;
    view.entries = catalogue.entries;
    EXPECT_THAT([&] { ExportRun(state, view); },
                ::testing::ThrowsMessage<container::Error>(
                    ::testing::AllOf(::testing::HasSubstr(test.cause),
                                     ::testing::HasSubstr((state.ExportDir / "R.ert").string()))));
    EXPECT_TRUE(view.statuses.empty());
  }
}

// OutExtForms holding the user's files named like the pictures, a file that
// is the report's earlier export, and a link where a report goes: the export
// replaces the report files only (the link itself, never its target), and
// leaves nothing else behind.
TEST(ExportTest, OutExtFormsGetsTheReportsOnlyAndLinksAreNotFollowed) {
  MdFixture fixture;
  fixture.entries = {
      {.report = true, .id = "1", .name = "A", .dialog = testing::PictureLine("PICTURE", "1")},
      {.report = true, .id = "2", .name = "B", .dialog = "d"}};
  fixture.pictures = {{"Gallery", "g"},
                      {"Container.Contents", "c"},
                      {"__Picture.00000001", "p"},
                      {"B.ert", "named like a report"}};
  testing::TempDir dir;
  const auto out = dir.path() / "OutExtForms";
  std::filesystem::create_directory(out);
  for (const char* name : {"Gallery", "__Picture.00000001", "B.ert.bak"}) {
    testing::WriteFileBytes(out / name, std::string("mine: ") + name);
  }
  testing::WriteFileBytes(dir.path() / "target", "elsewhere");
  std::filesystem::create_symlink(dir.path() / "target", out / "B.ert");
  const auto md = dir.path() / "1Cv7.MD";
  testing::WriteMd(md, fixture);
  WorkingState state;
  testing::RecordingCatalogue catalogue;
  BuildCatalogue(state, md, catalogue);
  testing::RecordingExport view;
  view.entries = catalogue.entries;
  view.pictures = true;
  ExportRun(state, view);

  EXPECT_EQ(view.statuses.back(), FinalStatus(2));
  EXPECT_EQ(
      testing::StreamBytes(testing::ReadCompoundFile(out / "A.ert"), "Picture/__Picture.00000001"),
      "p");
  EXPECT_FALSE(std::filesystem::is_symlink(out / "B.ert"));
  EXPECT_FALSE(testing::ReadCompoundFile(out / "B.ert").empty());
  EXPECT_EQ(testing::ReadFileBytes(dir.path() / "target"), "elsewhere");
  for (const char* name : {"Gallery", "__Picture.00000001", "B.ert.bak"}) {
    EXPECT_EQ(testing::ReadFileBytes(out / name), std::string("mine: ") + name);
  }
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(out)) files += !entry.is_directory();
  EXPECT_EQ(files, 5u);  // the user's three and the two reports
  state.Close();
  EXPECT_EQ(testing::ReadFileBytes(out / "Gallery"), "mine: Gallery");
}

TEST(ExportTest, NoMetadataFileOpenIsAnErrorNotACrash) {
  WorkingState state;
  testing::RecordingExport view;
  view.entries = {Cp("1,R,,   [отчет]")};
  EXPECT_THROW(ExportRun(state, view), container::Error);
}

}  // namespace
}  // namespace karvel
