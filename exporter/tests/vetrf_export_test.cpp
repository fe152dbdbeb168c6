// The real configuration sample: two processings (736, 939) whose dialogs
// use no metadata-typed field and refer to no picture (their picture-bearing
// controls carry 0 in the picture field), so both files get the built-in
// metadata stream and no Picture, with the picture option on or off.
#include <gtest/gtest.h>

#include "container/minimal_metadata.h"
#include "container/text.h"
#include "exporter/tests/export_fixture.h"

namespace karvel {
namespace {

using testing::ElementTree;

// Ends in a comma because it is spliced directly in front of another entry of the same registry
// list.
const std::string kMetaEntry =
    R"({"MetaDataHolderContainer","Main MetaData Stream","Main MetaData Stream",""},)";

// Each pass builds the catalogue from a fresh copy of the sample, exports it, and compares every
// written file with a tree put together from the sample's own streams. The expected values do not
// depend on the picture option, so a difference between the passes fails one of them.
TEST(VetrfExportTest, ExportsBothProcessingsWithPicturesOnAndOff) {
  const std::filesystem::path sample = ERT_SHARED_DIR "/samples/vetrf-1Cv7.MD";
  if (!std::filesystem::exists(sample)) GTEST_SKIP() << sample << " is absent";
  const ElementTree md_tree = testing::ReadCompoundFile(sample);
  // Kept to show at the end of each pass that the export left its input unchanged.
  const std::string md_bytes = testing::ReadFileBytes(sample);

  for (const bool pictures : {false, true}) {
    SCOPED_TRACE(pictures ? "pictures on" : "pictures off");
    testing::TempDir dir;
    const auto md = dir.path() / "1Cv7.MD";
    // The export folder is expected beside the configuration, so working on a copy keeps the
    // output inside the temporary folder.
    std::filesystem::copy_file(sample, md);
    WorkingState state;
    testing::RecordingCatalogue catalogue;
    BuildCatalogue(state, md, catalogue);
    EXPECT_EQ(catalogue.caption, " Karvel:  Задача          Отчетов: 0   Обработок: 2");
    ASSERT_EQ(catalogue.entries.size(), 2u);
    // Staging order puts shorter names first: 7 characters, then 18.
    EXPECT_EQ(state.StagedPictureNames(),
              (std::vector<std::string>{"Gallery", "Container.Contents"}));

    testing::RecordingExport run;
    // The checked list stays empty, which this view treats as every entry being checked.
    run.entries = catalogue.entries;
    run.pictures = pictures;
    ExportRun(state, run);
    const auto out = dir.path() / "OutExtForms";
    // The number selects the source storage and the name gives the output file; the order is also
    // that of the expected statuses.
    const std::vector<std::pair<std::string, std::string>> exported = {
        {"736", "ВСД_ОтправкаИзФормы"}, {"939", "ВСД_УровниУпаковки"}};
    EXPECT_EQ(run.statuses,
              (std::vector<std::string>{testing::StatusOf(out / (exported[0].second + ".ert")),
                                        testing::StatusOf(out / (exported[1].second + ".ert")),
                                        testing::FinalStatus(2)}));
    EXPECT_TRUE(run.log.empty());

    for (const auto& [id, name] : exported) {
      SCOPED_TRACE(name);
      const std::string source = "CalcVar/CalcVar_Number" + id + "/WorkBook/";
      // For 736, "Page.1" is read from "CalcVar/CalcVar_Number736/WorkBook/Page.1".
      auto from_md = [&](const std::string& stream) {
        return testing::StreamBytes(md_tree, source + stream);
      };
      std::string registry = from_md("Container.Contents");
      const std::string dialog_entry = R"({"DialogEditor","Dialog Stream","Dialog Form",""})";
      // If the dialog entry were absent, find would return npos and insert would throw, failing
      // the test.
      registry.insert(registry.find(dialog_entry), kMetaEntry);
      const ElementTree expected = {
          {"Page.1", from_md("Page.1")},
          {"Dialog Stream", from_md("Dialog Stream")},
          {"MD Programm text", from_md("MD Programm text")},
          {"Container.Profile", from_md("Container.Profile")},
          {"Container.Contents", registry},
          {"Inplace description", ""},
          {"Main MetaData Stream", std::string(container::MinimalMetaData())},
      };
      const auto file = out / (name + ".ert");
      EXPECT_EQ(testing::ReadCompoundFile(file).Listing(), expected.Listing());
      testing::ExpectOlefileAgrees(file);
    }
    state.Close();
    EXPECT_FALSE(std::filesystem::exists(out / "Gallery"));
    EXPECT_EQ(testing::ReadFileBytes(md), md_bytes);
  }
}

}  // namespace
}  // namespace karvel
