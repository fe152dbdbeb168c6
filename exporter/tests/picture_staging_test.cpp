// Picture staging and the deletion of staged files: only files this program
// wrote are ever deleted, and unsafe picture names are never written.
#include <gtest/gtest.h>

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

TEST(PictureStagingTest, StagesEveryElementInListingOrder) {
  TempDir dir;
  const auto md = dir.path() / "1Cv7.MD";
  testing::WriteMd(md, WithPictures({{"__Picture.0000001A", "gif-bytes"},
                                     {"Gallery", std::string(5000, 'g')},
                                     {"Container.Contents", "{}"},
                                     {" Spaced ", "s"},
                                     {"__Picture.00000002", ""}}));
  const auto out = dir.path() / "OutExtForms";
  std::filesystem::create_directory(out);
  { std::ofstream(out / "Gallery") << "was there before"; }

  WorkingState state;
  RecordingCatalogue view;
  BuildCatalogue(state, md, view);
  // Shorter names first, then by upper-cased code units.
  const std::vector<std::string> names = {"Gallery", "Spaced", "Container.Contents",
                                          "__Picture.00000002", "__Picture.0000001A"};
  EXPECT_EQ(state.StagedPictureNames, names);
  ASSERT_EQ(state.StagedPictureFiles.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(state.StagedPictureFiles[i], out / names[i]);
  }
  EXPECT_EQ(testing::ReadFileBytes(out / "Gallery"), std::string(5000, 'g'));  // replaced
  EXPECT_EQ(testing::ReadFileBytes(out / "Spaced"), "s");
  EXPECT_TRUE(std::filesystem::exists(out / "__Picture.00000002"));
  EXPECT_EQ(std::filesystem::file_size(out / "__Picture.00000002"), 0u);
  EXPECT_EQ(testing::ReadFileBytes(out / "__Picture.0000001A"), "gif-bytes");
  EXPECT_EQ(view.check_all, 1);

  // Close: the files this build wrote go, the one that was there stays, the
  // lists keep their entries and the storages are released.
  std::filesystem::remove(out / "Spaced");  // already gone: skipped
  CloseWorkingState(state);
  EXPECT_EQ(state.StagedPictureNames, names);
  EXPECT_FALSE(state.MdStorage);
  EXPECT_FALSE(state.MetaStreamCopy);
  EXPECT_TRUE(std::filesystem::exists(out / "Gallery"));
  for (const char* gone : {"Container.Contents", "__Picture.00000002", "__Picture.0000001A"}) {
    EXPECT_FALSE(std::filesystem::exists(out / gone)) << gone;
  }
  EXPECT_TRUE(std::filesystem::is_directory(out));
}

TEST(PictureStagingTest, DeleteEmptiesTheListsAndAnotherBuildRestages) {
  TempDir dir;
  const auto md = dir.path() / "1Cv7.MD";
  testing::WriteMd(md, WithPictures({{"P1", "1"}, {"P2", "2"}}));
  WorkingState state;
  RecordingCatalogue view;
  BuildCatalogue(state, md, view);
  DeleteStagedPictures(state);  // as when the file dialog is then cancelled
  EXPECT_TRUE(state.StagedPictureFiles.empty());
  EXPECT_TRUE(state.StagedPictureNames.empty());
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "OutExtForms" / "P1"));
  EXPECT_EQ(view.entries.size(), 1u);  // the list stays
  BuildCatalogue(state, md, view);
  EXPECT_EQ(testing::ReadFileBytes(dir.path() / "OutExtForms" / "P2"), "2");
}

TEST(PictureStagingTest, UnsafeNamesAreListedButNeverWritten) {
  TempDir dir;
  const auto md_dir = dir.path() / "base";
  std::filesystem::create_directory(md_dir);
  const auto md = md_dir / "1Cv7.MD";
  testing::WriteMd(
      md, WithPictures({{"..", "up"}, {"  ", "blank"}, {"a\x01z", "ctl"}, {"Ok", "fine"}}));
  WorkingState state;
  RecordingCatalogue view;
  BuildCatalogue(state, md, view);
  EXPECT_EQ(state.StagedPictureNames.size(), 4u);
  EXPECT_EQ(testing::ReadFileBytes(md_dir / "OutExtForms" / "Ok"), "fine");
  size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
    if (entry.is_regular_file()) ++files;
  }
  EXPECT_EQ(files, 2u);  // the MD and "Ok"
  EXPECT_EQ(view.check_all, 1);
}

TEST(PictureStagingTest, ElementThatIsNoStreamEndsTheBuildKeepingEarlierOnes) {
  TempDir dir;
  const auto md = dir.path() / "1Cv7.MD";
  MdFixture fixture = WithPictures({{"A1", "1"}});
  fixture.picture_sub_storages = {"Folder"};  // listed after A1 (longer name)
  testing::WriteMd(md, fixture);
  WorkingState state;
  RecordingCatalogue view;
  try {
    BuildCatalogue(state, md, view);
    FAIL() << "a storage inside Picture must fail";
  } catch (const container::Error& error) {
    EXPECT_NE(std::string(error.what()).find("Picture/Folder"), std::string::npos) << error.what();
  }
  EXPECT_EQ(state.StagedPictureNames, std::vector<std::string>{"A1"});
  EXPECT_EQ(view.check_all, 0);
}

}  // namespace
}  // namespace karvel
