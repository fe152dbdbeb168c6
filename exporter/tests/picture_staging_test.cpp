// Picture staging: the copies live in a private folder of the run, never in
// the export folder; only this program's own folders and files are removed,
// a killed run's at the next build.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "container/error.h"
#include "exporter/core/catalogue.h"
#include "exporter/tests/md_fixture.h"
#include "exporter/tests/test_views.h"

namespace karvel {
namespace {

using testing::MdFixture;
using testing::RecordingCatalogue;
using testing::TempDir;

MdFixture WithPictures(std::vector<testing::FixtureStream> pictures) {
  MdFixture fixture;
  fixture.entries = {{.report = true, .id = "1", .name = "A", .dialog = ""}};
  fixture.pictures = std::move(pictures);
  return fixture;
}

std::string StagedBytes(const WorkingState& state, size_t index) {
  std::string bytes;
  const StagedPicture& copy = state.StagedPictures.at(index);
  EXPECT_EQ(state.staging->Read(copy.offset, copy.size, &bytes), "");
  return bytes;
}

size_t FilesBelow(const std::filesystem::path& folder) {
  size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    files += entry.is_regular_file() || entry.is_symlink();
  }
  return files;
}

TEST(PictureStagingTest, StagesEveryElementPrivatelyInListingOrder) {
  TempDir dir;
  const auto md = dir.path() / "1Cv7.MD";
  // Names that are no safe file names are staged like any other.
  testing::WriteMd(md, WithPictures({{"__Picture.0000001A", "gif-bytes"},
                                     {"Gallery", std::string(5000, 'g')},
                                     {"Container.Contents", "{}"},
                                     {" Spaced ", "s"},
                                     {"..", "up"},
                                     {"A.ert", "named like an entry"},
                                     {"__Picture.00000002", ""}}));
  // The user's own files named like pictures, and a link, in OutExtForms.
  const auto out = dir.path() / "OutExtForms";
  std::filesystem::create_directory(out);
  { std::ofstream(out / "Gallery") << "mine"; }
  { std::ofstream(dir.path() / "elsewhere") << "secret"; }
  std::filesystem::create_symlink(dir.path() / "elsewhere", out / "__Picture.0000001A");
  const auto staging_parent = dir.path() / "tmp";
  std::filesystem::create_directory(staging_parent);

  WorkingState state;
  RecordingCatalogue view;
  CatalogueOptions options;
  options.staging_parent = staging_parent;
  BuildCatalogue(state, md, view, options);
  // Shorter names first, then by upper-cased code units.
  const std::vector<std::string> names = {"..",
                                          "A.ert",
                                          "Gallery",
                                          "Spaced",
                                          "Container.Contents",
                                          "__Picture.00000002",
                                          "__Picture.0000001A"};
  const std::vector<std::string> bytes = {
      "up", "named like an entry", std::string(5000, 'g'), "s", "{}", "", "gif-bytes"};
  EXPECT_EQ(state.StagedPictureNames(), names);
  ASSERT_EQ(state.StagedPictures.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(StagedBytes(state, i), bytes[i]) << names[i];
  EXPECT_EQ(view.check_all, 1);

  // Only the owner may enter the folder; the export folder got nothing.
  ASSERT_TRUE(state.staging);
  const std::filesystem::path staging = state.staging->path();
  EXPECT_EQ(staging.parent_path(), staging_parent);
  struct stat info;
  ASSERT_EQ(::stat(staging.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(testing::ReadFileBytes(out / "Gallery"), "mine");
  EXPECT_EQ(testing::ReadFileBytes(dir.path() / "elsewhere"), "secret");
  EXPECT_EQ(FilesBelow(out), 2u);

  // Close: the folder goes, the lists keep their entries, the storages are
  // released, the user's files stay.
  state.Close();
  EXPECT_EQ(state.StagedPictureNames(), names);
  EXPECT_FALSE(state.MdStorage);
  EXPECT_FALSE(state.MetaStreamCopy);
  EXPECT_FALSE(std::filesystem::exists(staging));
  EXPECT_TRUE(std::filesystem::is_empty(staging_parent));
  EXPECT_EQ(FilesBelow(out), 2u);
}

TEST(PictureStagingTest, AnotherBuildReplacesTheFolderAndTwoRunsKeepTheirOwn) {
  TempDir dir;
  const auto md = dir.path() / "1Cv7.MD";
  testing::WriteMd(md, WithPictures({{"P1", "1"}, {"P2", "2"}}));
  WorkingState first, second;
  RecordingCatalogue view;
  BuildCatalogue(first, md, view);
  BuildCatalogue(second, md, view);  // another export of the same configuration
  const std::filesystem::path first_folder = first.staging->path();
  EXPECT_NE(first_folder, second.staging->path());
  BuildCatalogue(first, md, view);
  EXPECT_FALSE(std::filesystem::exists(first_folder));
  EXPECT_EQ(StagedBytes(first, 1), "2");
  EXPECT_EQ(StagedBytes(second, 0), "1");  // untouched by the other's builds
  first.DeleteStagedPictures();
  EXPECT_TRUE(first.StagedPictureNames().empty());
  EXPECT_FALSE(first.staging);
  EXPECT_EQ(StagedBytes(second, 1), "2");
}

// Folders in the staging parent: only a killed run's own is removed.
TEST(PictureStagingTest, NextBuildRemovesOnlyStaleFoldersOfOurOwn) {
  TempDir dir;
  const auto parent = dir.path() / "tmp";
  std::filesystem::create_directory(parent);
  auto make = [&](const std::string& name, bool marker, const std::string& extra) {
    const auto folder = parent / name;
    std::filesystem::create_directory(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    if (marker) std::ofstream(folder / StagingFolder::kMarkerName) << "";
    std::ofstream(folder / StagingFolder::kPackName) << "bytes";
    if (!extra.empty()) std::ofstream(folder / extra) << "user";
    return folder;
  };
  const auto stale = make("karvel-staging-AbC123", true, "");
  const auto unmarked = make("karvel-staging-XyZ789", false, "");  // someone else's files
  const auto empty = parent / "karvel-staging-Empty0";  // a killed run's, left before its marker
  std::filesystem::create_directory(empty);
  std::filesystem::permissions(empty, std::filesystem::perms::owner_all);
  const auto with_user_file = make("karvel-staging-Qq1111", true, "notes.txt");
  const auto other_name = make("karvel-staging-long-name", true, "");
  const auto live = make("karvel-staging-Live00", true, "");
  const int live_lock = ::open(live.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(::flock(live_lock, LOCK_EX | LOCK_NB), 0);  // a run that is still going
  std::filesystem::create_directory_symlink(stale, parent / "karvel-staging-Link00");

  StagingFolder::RemoveStale(parent);
  ::close(live_lock);
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_FALSE(std::filesystem::exists(empty));
  EXPECT_TRUE(std::filesystem::exists(unmarked / StagingFolder::kPackName));
  EXPECT_TRUE(std::filesystem::exists(with_user_file / "notes.txt"));
  EXPECT_TRUE(std::filesystem::exists(other_name / StagingFolder::kPackName));
  EXPECT_TRUE(std::filesystem::exists(live / StagingFolder::kPackName));
  EXPECT_TRUE(std::filesystem::is_symlink(parent / "karvel-staging-Link00"));
}

TEST(PictureStagingTest, ElementThatIsNoStreamEndsTheBuildKeepingEarlierOnes) {
  TempDir dir;
  const auto md = dir.path() / "1Cv7.MD";
  MdFixture fixture = WithPictures({{"A1", "1"}});
  fixture.picture_sub_storages = {"Folder"};  // listed after A1 (longer name)
  testing::WriteMd(md, fixture);
  WorkingState state;
  RecordingCatalogue view;
  EXPECT_THAT([&] { BuildCatalogue(state, md, view); },
              ::testing::ThrowsMessage<container::Error>(::testing::HasSubstr("Picture/Folder")));
  EXPECT_EQ(state.StagedPictureNames(), std::vector<std::string>{"A1"});
  EXPECT_EQ(StagedBytes(state, 0), "1");  // its copy was written all the same
  EXPECT_EQ(view.check_all, 0);
}

}  // namespace
}  // namespace karvel
