// ertkit list and export: the catalogue and the run without a window, as
// the user calls them. Skips when ertkit has not been built.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

#include "container/cfb/tests/cfb_test_util.h"
#include "exporter/tests/md_fixture.h"
#include "tests/support/child_run.h"
#include "tests/support/sanitizer.h"
#include "tools/ertkit/tests/run_ertkit.h"

namespace karvel {
namespace {

using testing::MdFixture;

using ertkit::testing::Ertkit;
using ertkit::testing::kErtkit;
using ertkit::testing::Result;

// A catalogue of one report (id 4) and one processing (id 8) with two pictures, which the tests
// below write out with WriteMd, two of them after changing it. The expected ids, captions and
// counts in those tests are taken from these values, so a change here must be carried into them.
MdFixture Sample() {
  MdFixture fixture;
  fixture.config_name = "Склад";
  fixture.entries = {{.report = true,
                      .id = "4",
                      .name = "Остатки",
                      .dialog = testing::PictureLine("PICTURE", "1")},
                     {.report = false, .id = "8", .name = "Пересчет", .dialog = "d"}};
  // The order matters: DamagedStreamSizeFailsFastInLittleMemory enlarges the picture at index 1
  // and expects it to be __Picture.00000001.
  fixture.pictures = {{"Gallery", "g"}, {"__Picture.00000001", "p"}};
  return fixture;
}

TEST(ErtkitCatalogueTest, ListPrintsCaptionAndEntriesAndWritesNothing) {
  // GTEST_SKIP returns from the test body, so nothing after it runs without the program.
  if (!std::filesystem::exists(kErtkit)) GTEST_SKIP() << kErtkit << " not built";
  testing::TempDir dir;
  const auto md = dir.path() / "1Cv7.MD";
  testing::WriteMd(md, Sample());
  const Result result = Ertkit("list '" + md.string() + "'");
  EXPECT_EQ(result.status, 0);
  // The whole output is compared, so an extra line fails too. One entry with report = true and one
  // with false give the counts 1 and 1.
  EXPECT_EQ(result.out,
            " Karvel:  Склад          Отчетов: 1   Обработок: 1\n"
            "4,Остатки,,   [отчет]\n"
            "8,Пересчет,,   [обработка]\n");
  // OutExtForms beside the metadata file is where export writes when no --out is given; a listing
  // must not create it.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "OutExtForms"));
}

TEST(ErtkitCatalogueTest, ExportOnlyIntoAFolderWithPictures) {
  if (!std::filesystem::exists(kErtkit)) GTEST_SKIP() << kErtkit << " not built";
  testing::TempDir dir;
  const auto md = dir.path() / "1Cv7.MD";
  testing::WriteMd(md, Sample());
  // Neither "out" nor "out/here" exists yet, so the export has to make both levels.
  const auto out = dir.path() / "out" / "here";
  const Result result =
      Ertkit("export '" + md.string() + "' --only 4 --pictures --out '" + out.string() + "'");
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(result.out, "Удалено 0 картинок с отчета id=4\n" + (out / "Остатки.ert").string() +
                            "    \nВыгружено 1 отчетов(обработок)    \n");
  // The one-byte stream "p" comes from the second picture of Sample and shows that --pictures
  // copied its contents into the report.
  EXPECT_EQ(testing::StreamBytes(testing::ReadCompoundFile(out / "Остатки.ert"),
                                 "Picture/__Picture.00000001"),
            "p");
  EXPECT_FALSE(std::filesystem::exists(out / "Пересчет.ert"));
  EXPECT_FALSE(std::filesystem::exists(out / "Gallery"));  // staged files deleted at the end
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "OutExtForms"));

  // Sample holds only the ids 4 and 8, so 5 must be refused by name and not pass as an empty
  // selection.
  const Result unknown = Ertkit("export '" + md.string() + "' --only 5");
  EXPECT_NE(unknown.status, 0);
  EXPECT_NE(unknown.out.find("the id 5"), std::string::npos) << unknown.out;
}

TEST(ErtkitCatalogueTest, ExportStopsWithTheErrorMessage) {
  if (!std::filesystem::exists(kErtkit)) GTEST_SKIP() << kErtkit << " not built";
  testing::TempDir dir;
  const auto md = dir.path() / "1Cv7.MD";
  // The broken entry is appended after the good ones. Report 4 is therefore exported before the
  // run reaches id 5, and its file must survive the failure, while the closing count is not
  // printed and the staged Gallery is gone.
  MdFixture fixture = Sample();
  // Listed in the metadata text, but without its sub-storage.
  fixture.entries.push_back(
      {.report = true, .id = "5", .name = "Пропавший", .dialog = "d", .has_sub_storage = false});
  testing::WriteMd(md, fixture);
  const Result result = Ertkit("export '" + md.string() + "'");
  EXPECT_EQ(result.status, 3);  // the run stopped
  EXPECT_NE(result.out.find("Report/Report_Number5"), std::string::npos) << result.out;
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "OutExtForms" / "Остатки.ert"));
  EXPECT_EQ(result.out.find("Выгружено"), std::string::npos) << result.out;
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "OutExtForms" / "Gallery"));
}

// A directory entry that declares far more bytes than its stream's chain
// holds (patched by hand into a file of our writer): list and export fail at
// once, naming the file, the element and the cause, in little memory.
TEST(ErtkitCatalogueTest, DamagedStreamSizeFailsFastInLittleMemory) {
  if (ert_test::kUnderSanitizer) GTEST_SKIP() << "memory is measured in the normal build";
  if (!std::filesystem::exists(kErtkit)) GTEST_SKIP() << kErtkit << " not built";
  struct Case {
    std::string command;
    std::u16string name;
    // The size patched into the directory entry. 0x7FFFFFF0 is 16 bytes short of 2 GiB and
    // 0xFFFFFFFF is the largest 32-bit value, so a buffer of either declared size would not fit
    // under the 1024 MiB address limit set below.
    uint32_t size;
    std::string element;
  };
  const Case cases[] = {
      {"list", u"Main MetaData Stream", 0x7FFFFFF0, "Metadata/Main MetaData Stream"},
      {"export", u"Main MetaData Stream", 0x7FFFFFF0, "Metadata/Main MetaData Stream"},
      {"export", u"__Picture.00000001", 0xFFFFFFFF, "Picture/__Picture.00000001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + " " + c.element);
    testing::TempDir dir;
    const auto md = dir.path() / "1Cv7.MD";
    MdFixture fixture = Sample();
    // Compound files keep streams shorter than 4096 bytes in the mini stream; 5000 bytes puts this
    // one past that cutoff.
    fixture.pictures[1].bytes = std::string(5000, 'p');  // __Picture.00000001 in regular sectors
    testing::WriteMd(md, fixture);
    testing::DeclareStreamSize(md, c.name, c.size);
    const ert_test::ChildRun run = ert_test::RunProgram({kErtkit.string(), c.command, md.string()},
                                                        /*address_limit_mib=*/1024);
    EXPECT_NE(run.status, 0) << run.out;
    EXPECT_NE(run.out.find(md.string()), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("«" + c.element + "»"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("STG_E_DOCFILECORRUPT"), std::string::npos) << run.out;
    // The peak is in KiB, so the bound is 100 MiB, far below either declared size.
    EXPECT_LT(run.peak_kib, 100 * 1024);
    EXPECT_LT(run.seconds, 5);
    // Export is run here without --pictures, yet the damaged picture must still stop it before the
    // first report is left on disk.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "OutExtForms" / "Остатки.ert"));
  }
}

}  // namespace
}  // namespace karvel
