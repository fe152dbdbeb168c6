// Picture carry-over: every staged picture copied into the exported file,
// the unreferenced ones from the third on removed, leaving no dead bytes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "container/error.h"
#include "exporter/tests/export_fixture.h"

namespace karvel {
namespace {

using testing::ElementTree;
using testing::ExportFixture;
using testing::FixtureEntry;
using testing::MdFixture;

// In listing order these stage as X0, X1, P1, P2, P3.
const std::string kX0 = "Gallery";
// Both this name and the __Picture names have 18 characters, so length puts only the 7-character
// Gallery ahead; among the rest "C" sorts before "_".
const std::string kX1 = "Container.Contents";
const std::string kP1 = "__Picture.00000001";
const std::string kP2 = "__Picture.00000002";
const std::string kP3 = "__Picture.00000003";

// Keeps the order of the names given. Each picture's bytes are its name's last character 9000
// times, then the name, so a copy stored under the wrong name shows up in a comparison.
std::vector<testing::FixtureStream> Pictures(const std::vector<std::string>& names) {
  std::vector<testing::FixtureStream> pictures;
  for (const std::string& name : names) {
    // Large enough to need regular sectors, so dead space would show.
    pictures.push_back({name, std::string(9000, name.back()) + name});
  }
  return pictures;
}

FixtureEntry Entry(const std::string& id, const std::string& name, const std::string& dialog) {
  return {.report = true, .id = id, .name = name, .dialog = dialog};
}

// The elements inside the file's Picture storage, in listing order.
std::vector<ElementTree::Element> PictureElements(const std::filesystem::path& file) {
  std::vector<ElementTree::Element> pictures;
  for (const ElementTree::Element& element : testing::ReadCompoundFile(file).Listing()) {
    // Skips the entry of the Picture storage itself, whose path ends at the slash, and everything
    // outside it.
    if (element.first.starts_with("Picture/") && element.first != "Picture/") {
      pictures.push_back(element);
    }
  }
  return pictures;
}

TEST(PictureCarryOverTest, KeepsTheFirstTwoAndTheReferencedOnesWithoutDeadBytes) {
  // The reference stands on the second dialog line, so the scan has to go past a line without one.
  const std::string dialog = testing::PlainDialogLine("x") + testing::PictureLine("PICTURE", "2");
  MdFixture fixture;
  fixture.entries = {Entry("5", "Рисунки", dialog)};
  // Listed out of order on purpose: the staged names checked below must come out sorted, whatever
  // order the fixture used.
  fixture.pictures = Pictures({kP3, kP1, kX1, kP2, kX0});
  ExportFixture run(fixture);
  // Staging is already done once the fixture is constructed, before Run.
  EXPECT_EQ(run.state().StagedPictureNames(), (std::vector<std::string>{kX0, kX1, kP1, kP2, kP3}));
  run.run().pictures = true;
  run.Run();

  const auto file = run.out() / "Рисунки.ert";
  // X0 and X1 stay because they are the first two staged, without any reference to them; P2 stays
  // because the dialog names it. P1 and P3 make up the 2 in the log line.
  const std::vector<ElementTree::Element> expected = {
      {"Picture/" + kX0, Pictures({kX0})[0].bytes},
      {"Picture/" + kX1, Pictures({kX1})[0].bytes},
      {"Picture/" + kP2, Pictures({kP2})[0].bytes},
  };
  EXPECT_EQ(PictureElements(file), expected);
  EXPECT_EQ(run.run().log, std::vector<std::string>{"Удалено 2 картинок с отчета id=5"});
  testing::ExpectOlefileAgrees(file);

  // The same export from a configuration that never had P1 and P3 gives a
  // file of the same size: the removed pictures left no bytes behind.
  MdFixture without = fixture;
  without.pictures = Pictures({kX1, kP2, kX0});
  ExportFixture lean(without);
  lean.run().pictures = true;
  lean.Run();
  EXPECT_EQ(std::filesystem::file_size(file),
            std::filesystem::file_size(lean.out() / "Рисунки.ert"));
  // The line is logged even when there was nothing to remove.
  EXPECT_EQ(lean.run().log, std::vector<std::string>{"Удалено 0 картинок с отчета id=5"});
  // The export must leave the source configuration unchanged.
  EXPECT_EQ(testing::ReadFileBytes(run.md()), run.md_bytes());
}

TEST(PictureCarryOverTest, Cases) {
  struct Case {
    const char* what;
    bool option;
    std::vector<std::string> staged;
    std::string dialog;
    // Whether the exported file is expected to have a Picture storage, even an empty one;
    // unrelated to the fixture's field of the same name, which keeps its default.
    bool has_picture_storage;
    std::vector<std::string> kept;
    std::vector<std::string> log;
  };
  // Value "3" refers to __Picture.00000003, which only some of the cases stage. A reference alone
  // is enough to get a Picture storage, whether or not its picture exists.
  const std::string refers_p3 = testing::PictureLine("BUTTON", "3");
  const std::vector<Case> cases = {
      {"no reference: no Picture, no line", true, {kX0, kX1, kP1}, "plain", false, {}, {}},
      {"option off", false, {kX0, kX1, kP1}, refers_p3, false, {}, {}},
      {"nothing staged: an empty Picture",
       true,
       {},
       refers_p3,
       true,
       {},
       {"Удалено 0 картинок с отчета id=9"}},
      {"a reference to a picture not staged adds nothing",
       true,
       {kX0, kX1, kP1},
       refers_p3,
       true,
       {kX0, kX1},
       {"Удалено 1 картинок с отчета id=9"}},
      {"letter case is ignored",
       true,
       {kX0, kX1, "__picture.00000003"},
       refers_p3,
       true,
       {kX0, kX1, "__picture.00000003"},
       {"Удалено 0 картинок с отчета id=9"}},
      {"two lines referring to one picture",
       true,
       {kX0, kX1, kP1, kP3},
       refers_p3 + testing::PictureLine("TABLE", "3"),
       true,
       {kX0, kX1, kP3},
       {"Удалено 1 картинок с отчета id=9"}},
  };
  // Each case builds its own configuration and export, so log lines and files don't carry over
  // from one to the next.
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    MdFixture fixture;
    fixture.entries = {Entry("9", "R", test.dialog)};
    fixture.pictures = Pictures(test.staged);
    ExportFixture run(fixture);
    run.run().pictures = test.option;
    run.Run();
    // Looks for the storage itself, because the list of its elements is empty both for an empty
    // Picture and for a missing one.
    const bool has_picture = testing::ReadCompoundFile(run.out() / "R.ert").count("Picture/") == 1;
    EXPECT_EQ(has_picture, test.has_picture_storage);
    std::vector<std::string> kept;
    for (const auto& [path, bytes] : PictureElements(run.out() / "R.ert")) {
      // Drops the 8 characters of "Picture/" to compare bare names.
      kept.push_back(path.substr(8));
    }
    EXPECT_EQ(kept, test.kept);
    EXPECT_EQ(run.run().log, test.log);
  }
}

// Both entries draw on the same five staged pictures within one run. Removing P3 for A must not
// take it away from B, which refers to it, and B must not inherit A's P1.
TEST(PictureCarryOverTest, EachEntryGetsItsOwnPrunedCopy) {
  MdFixture fixture;
  fixture.entries = {Entry("1", "A", testing::PictureLine("PICTURE", "1")),
                     Entry("2", "B", testing::PictureLine("PICTURE", "3"))};
  fixture.pictures = Pictures({kX0, kX1, kP1, kP2, kP3});
  ExportFixture run(fixture);
  run.run().pictures = true;
  run.Run();
  auto names = [&](const char* file) {
    std::vector<std::string> kept;
    for (const auto& [path, bytes] : PictureElements(run.out() / file)) kept.push_back(path);
    return kept;
  };
  EXPECT_EQ(names("A.ert"),
            (std::vector<std::string>{"Picture/" + kX0, "Picture/" + kX1, "Picture/" + kP1}));
  EXPECT_EQ(names("B.ert"),
            (std::vector<std::string>{"Picture/" + kX0, "Picture/" + kX1, "Picture/" + kP3}));
  // One line per entry, in entry order; each file keeps three of the five pictures, so each line
  // counts 2.
  EXPECT_EQ(run.run().log, (std::vector<std::string>{"Удалено 2 картинок с отчета id=1",
                                                     "Удалено 2 картинок с отчета id=2"}));
}

// Runs the export twice on one fixture: the first run succeeds and leaves A.ert behind, the second
// has lost the staged copies and must fail on its first entry without touching that file.
TEST(PictureCarryOverTest, MissingStagedCopyEndsTheEntryNamingThePicture) {
  MdFixture fixture;
  fixture.entries = {Entry("1", "A", testing::PictureLine("PICTURE", "1")),
                     Entry("2", "B", testing::PictureLine("PICTURE", "1"))};
  fixture.pictures = Pictures({kX0, kX1, kP1});
  ExportFixture run(fixture);
  run.run().pictures = true;
  run.Run();
  const std::string earlier = testing::ReadFileBytes(run.out() / "A.ert");
  // Drops the first run's status lines, so that the final check sees only what the second run
  // reports.
  run.run().statuses.clear();

  // Stops the test here if there is no staging, since the next line dereferences it.
  ASSERT_TRUE(run.state().staging);
  std::filesystem::remove(run.state().staging->PackPath());
  // The message names X0, although the dialog refers to P1: every staged picture is copied in
  // listing order before unreferenced ones are removed, so the first copy is the one that fails.
  // It also gives the path of the file being exported.
  EXPECT_THAT([&] { run.Run(); },
              ::testing::ThrowsMessage<container::Error>(::testing::AllOf(
                  ::testing::HasSubstr("«Picture/" + kX0 + "»"),
                  ::testing::HasSubstr("у картинки нет читаемой подготовленной копии"),
                  ::testing::HasSubstr((run.out() / "A.ert").string()))));
  // Not written, not counted: the earlier file stays as it was.
  EXPECT_EQ(testing::ReadFileBytes(run.out() / "A.ert"), earlier);
  // Empty means neither a status for A.ert nor a final count, and that the run did not go on to
  // report B.
  EXPECT_TRUE(run.run().statuses.empty());
}

}  // namespace
}  // namespace karvel
