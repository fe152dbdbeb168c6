// The benchmark's platform-written configuration is what its rows claim:
// the generator's tree, written by the platform's storage (stg build under
// Wine's ole32) in the platform's layout rather than ours, with the same
// catalogue; and it is written again only when its tree or stg changed.
// Skipped without Wine and ../shared/stg.
#include "bench/gen/platform_written.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "bench/gen/md.h"
#include "container/cfb/tests/cfb_test_util.h"
#include "container/cfb/tests/raw_file.h"
#include "tests/support/compound_file.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/shell.h"

namespace gen {
namespace {

namespace fs = std::filesystem;

const fs::path kStg = fs::path(ERT_SHARED_DIR) / "stg" / "stg";
const fs::path kErtkit = fs::path(ERT_BINARY_DIR) / "tools" / "ertkit" / "ertkit";

constexpr uint32_t kNoEntry = 0xFFFFFFFF;

// Entries on the longest path down one storage's sibling tree.
size_t Height(const cfb::testing::RawFile& file, uint32_t id, size_t depth = 0) {
  if (id == kNoEntry || id >= file.entries.size() || depth > file.entries.size()) return 0;
  const cfb::testing::RawEntry& entry = file.entries[id];
  return 1 + std::max(Height(file, entry.left, depth + 1), Height(file, entry.right, depth + 1));
}

// The tallest sibling tree of any storage in the file.
size_t TallestSiblingTree(const fs::path& path) {
  const cfb::testing::RawFile file(ert_test::ReadFileBytes(path));
  size_t tallest = 0;
  for (const cfb::testing::RawEntry& entry : file.entries) {
    if (entry.type == 1 || entry.type == 5) tallest = std::max(tallest, Height(file, entry.child));
  }
  return tallest;
}

class PlatformWrittenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!CanRunStg(kStg, &why)) GTEST_SKIP() << why;
  }

  fs::path WriteOurs(uint64_t seed) {
    MdOptions options;
    options.reports = 24;
    options.processings = 6;
    options.pictures = 5;
    options.seed = seed;
    const fs::path file = dir_.path() / "ours" / "1Cv7.MD";
    fs::create_directories(file.parent_path());
    WriteCompoundFile(BuildMd(options), file);
    return file;
  }

  ert_test::ScratchDir dir_;
};

TEST_F(PlatformWrittenTest, TheSameTreeAndCatalogueInThePlatformsLayout) {
  const fs::path ours = WriteOurs(5);
  const fs::path platform = dir_.path() / "platform" / "1Cv7.MD";
  ASSERT_EQ(WriteThroughPlatform(kStg, ours, platform), PlatformBuild::kWritten);

  EXPECT_EQ(ert_test::ReadCompoundFile(platform), ert_test::ReadCompoundFile(ours));
  EXPECT_EQ(TreeDigest(platform), TreeDigest(ours));
  // Our writer balances each storage's siblings; the platform leaves the
  // tree its inserts made, which for 30 entries created in name order is
  // far taller.
  const size_t our_height = TallestSiblingTree(ours);
  const size_t platform_height = TallestSiblingTree(platform);
  EXPECT_LE(our_height, 8u);
  EXPECT_GE(platform_height, 2 * our_height) << our_height << " against " << platform_height;

  if (!fs::exists(kErtkit)) GTEST_SKIP() << "ertkit is not built";
  int our_status = -1, platform_status = -1;
  const std::string our_list = ert_test::RunShell(
      kErtkit.string() + " list " + cfb::testing::ShellQuote(ours) + " 2>&1", &our_status);
  const std::string platform_list = ert_test::RunShell(
      kErtkit.string() + " list " + cfb::testing::ShellQuote(platform) + " 2>&1", &platform_status);
  ASSERT_EQ(our_status, 0) << our_list;
  EXPECT_GE(std::count(our_list.begin(), our_list.end(), '\n'), 30) << our_list;
  EXPECT_EQ(platform_status, 0);
  EXPECT_EQ(platform_list, our_list);
}

TEST_F(PlatformWrittenTest, WrittenAgainOnlyForAnotherTree) {
  const fs::path platform = dir_.path() / "platform" / "1Cv7.MD";
  ASSERT_EQ(WriteThroughPlatform(kStg, WriteOurs(5), platform), PlatformBuild::kWritten);
  const auto written = fs::last_write_time(platform);
  // Rewritten by our writer, the same tree: the platform's file stays.
  EXPECT_EQ(WriteThroughPlatform(kStg, WriteOurs(5), platform), PlatformBuild::kReused);
  EXPECT_EQ(fs::last_write_time(platform), written);

  const fs::path other = WriteOurs(6);
  EXPECT_EQ(WriteThroughPlatform(kStg, other, platform), PlatformBuild::kWritten);
  EXPECT_EQ(TreeDigest(platform), TreeDigest(other));
  // A key that does not match (a build cut short leaves none) is no reuse.
  fs::remove(platform.string() + ".key");
  EXPECT_EQ(WriteThroughPlatform(kStg, other, platform), PlatformBuild::kWritten);
}

// The names go to stg escaped where it would read them otherwise: "%41"
// stays three units, not "A"; control units and names outside ASCII come
// back as they were.
TEST_F(PlatformWrittenTest, EscapedNamesComeBackAsTheyWere) {
  const ert_test::ElementTree tree = {{"\x01"
                                       "CompObj",
                                       "c"},
                                      {"%41", "p"},
                                      {"Отчёт/", ""},
                                      {"Отчёт/Поток", "a"},
                                      {"Отчёт/\x05Summary", "s"}};
  const fs::path ours = dir_.path() / "names.cfb";
  ert_test::WriteCompoundFile(ours, tree);
  const fs::path platform = dir_.path() / "names-platform.cfb";
  ASSERT_EQ(WriteThroughPlatform(kStg, ours, platform), PlatformBuild::kWritten);
  EXPECT_EQ(ert_test::ReadCompoundFile(platform), ert_test::ReadCompoundFile(ours));
}

}  // namespace
}  // namespace gen
