// FindErtFiles on trees built here: order, depth-first placement, the
// ".ert" substring test, hidden entries, folders that cannot be listed, links.
#include "optimizer/core/find_ert_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "optimizer/tests/fixture/ert_fixture.h"

namespace ostrina {
namespace {

using ::ostrina_test::ScratchDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace fs = std::filesystem;

void Touch(const fs::path& file) {
  fs::create_directories(file.parent_path());
  ostrina_test::WriteFileBytes(file, "x");
}

// The paths as text: a path compares by its elements, these by every byte.
std::vector<std::string> Texts(const std::vector<fs::path>& paths) {
  std::vector<std::string> texts;
  for (const fs::path& path : paths) texts.push_back(path.native());
  return texts;
}

std::vector<std::string> Find(const std::string& folder, bool any_case = false) {
  std::vector<fs::path> list;
  FindErtFiles(folder, &list, any_case);
  return Texts(list);
}

// The search as an unprivileged user: root lists any folder whatever its
// permissions, so a folder that cannot be listed needs a user who is denied.
std::vector<std::string> FindAsUnprivilegedUser(const std::string& folder) {
  return ostrina_test::LinesAsUnprivilegedUser([&] {
    std::string out;
    for (const std::string& path : Find(folder)) out += path + '\n';
    return out;
  });
}

TEST(FindErtFilesTest, DepthFirstInNameOrderWithTheSubstringTest) {
  ScratchDir dir;
  const fs::path f = dir.path() / "F";
  for (const char* name :
       {"z.ert", "a.ert", "Sub/b.ert", "Sub/Deeper/c.ert", "X.ERT", "x.ert.bak", "report.ertx",
        "y.ert/notes.txt", ".hidden.ert", ".hid/h.ert", "plain.txt", "Sub/b.txt"}) {
    Touch(f / name);
  }
  fs::create_directories(f / "empty");
  fs::create_directories(f / "folder.ert");  // searched, never taken itself
  const std::string p = f.string() + "/";
  EXPECT_THAT(Find(p), ElementsAre(p + ".hid/h.ert", p + ".hidden.ert", p + "Sub/Deeper/c.ert",
                                   p + "Sub/b.ert", p + "a.ert", p + "report.ertx", p + "x.ert.bak",
                                   p + "y.ert/notes.txt", p + "z.ert"));
  // Without its trailing separator the folder gets one: the same paths.
  EXPECT_EQ(Find(f.string()), Find(p));
}

TEST(FindErtFilesTest, AnyCaseTakesEveryLetterCaseOnlyWhenAsked) {
  ScratchDir dir;
  for (const char* name : {"a.ert", "B.ERT", "c.Ert", "d.ErT.bak", "OLD.ERT/x.txt", "plain.txt"}) {
    Touch(dir.path() / name);
  }
  const std::string p = dir.folder();
  EXPECT_THAT(Find(p), ElementsAre(p + "a.ert"));
  EXPECT_THAT(Find(p, /*any_case=*/true), ElementsAre(p + "B.ERT", p + "OLD.ERT/x.txt", p + "a.ert",
                                                      p + "c.Ert", p + "d.ErT.bak"));
}

TEST(FindErtFilesTest, TemporaryFilesOfARewriteAreNeverTaken) {
  ScratchDir dir;
  // In a folder whose path holds ".ert", every file would pass the test.
  const fs::path f = dir.path() / "old.ert";
  for (const char* name :
       {".cfb-a1B2c3.tmp", ".cfb-dry-run-Xy12Zq.tmp", "report.ert", ".cfb-x.txt"}) {
    Touch(f / name);
  }
  const std::string p = f.string() + "/";
  EXPECT_THAT(Find(dir.folder()), ElementsAre(p + ".cfb-x.txt", p + "report.ert"));
}

TEST(FindErtFilesTest, AppendsToWhatTheListHolds) {
  ScratchDir dir;
  Touch(dir.path() / "a.ert");
  std::vector<fs::path> list = {"earlier"};
  FindErtFiles(dir.folder(), &list);
  EXPECT_THAT(Texts(list), ElementsAre("earlier", dir.folder() + "a.ert"));
}

TEST(FindErtFilesTest, MissingOrEmptyFolderAddsNothing) {
  ScratchDir dir;
  EXPECT_THAT(Find(dir.folder() + "missing/"), IsEmpty());
  EXPECT_THAT(Find(dir.folder()), IsEmpty());
  Touch(dir.path() / "notes.txt");
  EXPECT_THAT(Find(dir.folder()), IsEmpty());
}

// Folders without the right to list them (mode 000, or 0311: write and
// search only) add nothing, are named with their reason, and the search goes
// on; so is the chosen folder itself.
TEST(FindErtFilesTest, FolderThatCannotBeListedIsNamedAndTheSearchGoesOn) {
  ScratchDir dir;
  Touch(dir.path() / "a.ert");
  Touch(dir.path() / "locked/b.ert");
  Touch(dir.path() / "search-only/c.ert");
  Touch(dir.path() / "z.ert");
  fs::permissions(dir.path(), fs::perms::all, fs::perm_options::add);
  fs::permissions(dir.path() / "locked", fs::perms::none);
  fs::permissions(dir.path() / "search-only", static_cast<fs::perms>(0311));
  const auto search = [](const std::string& folder) {
    return ostrina_test::LinesAsUnprivilegedUser([folder] {
      std::vector<fs::path> list;
      FoundBeside beside;
      FindErtFiles(folder, &list, false, &beside);
      std::string out = beside.top_unlisted ? "top\n" : "";
      for (const UnlistedFolder& unlisted : beside.unlisted) {
        out += unlisted.folder.string() + "  " + unlisted.reason.text + '\n';
      }
      for (const fs::path& path : list) out += path.string() + '\n';
      return out;
    });
  };
  const std::string kDenied = "  не удалось прочитать папку (нет доступа)";
  EXPECT_THAT(search(dir.folder()), ElementsAre(dir.folder() + "locked/" + kDenied,
                                                dir.folder() + "search-only/" + kDenied,
                                                dir.folder() + "a.ert", dir.folder() + "z.ert"));
  EXPECT_THAT(search(dir.folder() + "locked"),
              ElementsAre("top", dir.folder() + "locked/" + kDenied));
  // Without the reasons asked for, the same files.
  EXPECT_THAT(FindAsUnprivilegedUser(dir.folder()),
              ElementsAre(dir.folder() + "a.ert", dir.folder() + "z.ert"));
}

TEST(FindErtFilesTest, LinksToFoldersAreNotFollowedLinksToFilesAreTaken) {
  ScratchDir dir;
  Touch(dir.path() / "Sub/b.ert");
  fs::create_directory_symlink(dir.path(), dir.path() / "Sub/loop");  // a loop back to the top
  fs::create_directory_symlink(dir.path() / "Sub", dir.path() / "link.ert");
  fs::create_symlink(dir.path() / "Sub/b.ert", dir.path() / "file-link.ert");
  fs::create_symlink(dir.path() / "missing", dir.path() / "dangling.ert");
  EXPECT_THAT(Find(dir.folder()),
              ElementsAre(dir.folder() + "Sub/b.ert", dir.folder() + "dangling.ert",
                          dir.folder() + "file-link.ert"));
}

// A tree nested as deep as the system's paths allow, searched on a thread
// with a stack that a recursion of a few dozen bytes a level would overflow.
TEST(FindErtFilesTest, TreeAsDeepAsPathsAllowTakesNoStackPerLevel) {
  ScratchDir dir;
  std::string deep = dir.folder();
  while (deep.size() < 3000) {
    deep += "d/";
    fs::create_directory(deep);
  }
  Touch(dir.path() / "top.ert");
  ostrina_test::WriteFileBytes(deep + "bottom.ert", "x");
  std::vector<fs::path> list;
  const std::string folder = dir.folder();
  auto search = [&] { FindErtFiles(folder, &list); };
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 64 * 1024), 0);
  pthread_t thread;
  auto run = [](void* work) -> void* {
    (*static_cast<decltype(search)*>(work))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, &search), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_THAT(Texts(list), ElementsAre(deep + "bottom.ert", dir.folder() + "top.ert"));
}

TEST(FolderPathWithSeparatorTest, ExactlyOneTrailingSeparator) {
  const struct {
    const char* in;
    const char* out;
  } kCases[] = {{"", ""},
                {"/", "/"},
                {"/home/reports", "/home/reports/"},
                {"/home/reports/", "/home/reports/"}};
  for (const auto& c : kCases) EXPECT_EQ(FolderPathWithSeparator(c.in).native(), c.out) << c.in;
}

}  // namespace
}  // namespace ostrina
