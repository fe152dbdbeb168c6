// Damaged compound files from other libraries' test suites, taken as .ert
// files: each is skipped untouched or ends the run with an error naming it;
// nothing crashes, hangs or changes a file it could not read.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "container/error.h"
#include "optimizer/core/optimize_file.h"
#include "optimizer/tests/fixture/ert_fixture.h"

namespace ostrina {
namespace {

namespace fs = std::filesystem;

TEST(CorpusTest, DamagedFilesAreSkippedOrNamedInTheError) {
  const fs::path corpus = fs::path(ERT_SHARED_DIR) / "corpus-malformed";
  if (!fs::exists(corpus)) GTEST_SKIP() << corpus << " is absent";
  ostrina_test::ScratchDir dir;
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
    if (!entry.is_regular_file()) continue;
    const fs::path file = dir.path() / ("case" + std::to_string(files++) + ".ert");
    fs::copy_file(entry.path(), file);
    fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
    const std::string before = ostrina_test::ReadFileBytes(file);
    SCOPED_TRACE(entry.path().string());
    try {
      const FileOutcome outcome = OptimizeFile(file.string(), /*dry_run=*/false);
      if (outcome.result == FileResult::kSkipped || outcome.result == FileResult::kBound) {
        EXPECT_EQ(ostrina_test::ReadFileBytes(file), before);
        continue;
      }
      // It opened and had a dialog: the rewrite must be a readable file with the new stream.
      EXPECT_EQ(ostrina_test::ReadCompoundFile(file).at("Main MetaData Stream").size(), 1120u);
    } catch (const container::Error& error) {
      EXPECT_THAT(error.what(), ::testing::HasSubstr(file.string()));
      EXPECT_EQ(ostrina_test::ReadFileBytes(file), before);
    }
  }
  EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace ostrina
