// A source tree kept in git: branches that change different objects merge
// without a conflict, and a conflict inside one object's file is resolved in
// that file alone; the merged tree packs into a file with both changes.
#include <gtest/gtest.h>

#include "container/cfb/tests/cfb_test_util.h"
#include "tests/support/shell.h"
#include "tools/ertkit/tests/run_ertkit.h"

namespace ertkit {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// Unpacks a sample configuration into a scratch folder, commits it as the base of a git
// repository, and drives git and ertkit through the shell. Each test branches off that base before
// it calls Change, so both branches share an ancestor. Change leaves its branch checked out, which
// is why main is checked out again before a merge. PackedAndUnpacked then sends the merged tree
// through a file and back, and the checks on the merged texts read that second tree.
const fs::path kMd = fs::path(ERT_SHARED_DIR) / "samples/vetrf-1Cv7.MD";
const std::string kModule = "Документы/ВСД_входящий/Форма/Модуль.txt";
const std::string kDescription = "Справочники/Контрагенты/Описание.txt";

class SourceGitMergeTest : public ::testing::Test {
 protected:
  // A skip or a failed ASSERT in here keeps the test body from running, so the tests can count on
  // a committed base.
  void SetUp() override {
    if (!fs::exists(kErtkit)) GTEST_SKIP() << "ertkit is not built";
    if (!fs::exists(kMd)) GTEST_SKIP() << "no shared samples";
    if (!ert_test::ShellSucceeds("command -v git")) GTEST_SKIP() << "no git";
    repo_ = dir_ / "repo";
    ASSERT_EQ(Ertkit("unpack --source " + Q(kMd) + " " + Q(repo_)).status, 0);
    ASSERT_EQ(Git("init -q -b main").status, 0);
    ASSERT_EQ(Git("add -A").status, 0);
    ASSERT_EQ(Git("commit -q -m base").status, 0);
  }

  // HOME points at the scratch folder and the system configuration is off, so the user's own git
  // settings stay out of the result. core.quotePath=false prints Cyrillic paths as they are, not
  // as octal escapes; the comparison with kModule needs that.
  Result Git(const std::string& args) {
    return Shell(
        "cd " + Q(repo_) + " && GIT_CONFIG_NOSYSTEM=1 HOME=" + Q(dir_.path()) +
        " git -c user.name=t -c user.email=t@t -c commit.gpgsign=false -c core.quotePath=false " +
        args + " 2>&1");
  }

  // Edits a file of the tree on a branch and commits it.
  void Change(const std::string& branch, const std::string& file, const std::string& from,
              const std::string& to) {
    // A failed ASSERT leaves Change only, and the calling test goes on.
    ASSERT_EQ(Git("checkout -q " + branch).status, 0);
    std::string text = ReadFileBytes(repo_ / file);
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    // Only the first occurrence is replaced; offsets and sizes count UTF-8 bytes, not letters.
    WriteFileBytes(repo_ / file, text.replace(at, from.size(), to));
    ASSERT_EQ(Git("commit -q -am " + testing::ShellWord(branch + ": " + file)).status, 0);
  }

  // Packs the tree and unpacks the file into a new folder.
  fs::path PackedAndUnpacked(const std::string& name) {
    const fs::path file = dir_ / (name + ".md"), again = dir_ / name;
    const Result pack = Ertkit("pack " + Q(repo_) + " " + Q(file));
    // EXPECT and not ASSERT, which cannot be used in a function that returns a value.
    EXPECT_EQ(pack.status, 0) << pack.out;
    EXPECT_EQ(Ertkit("unpack --source " + Q(file) + " " + Q(again)).status, 0);
    return again;
  }

  cfb::testing::ScratchDir dir_;
  fs::path repo_;
};

TEST_F(SourceGitMergeTest, BranchesThatChangeDifferentObjectsMergeWithoutConflicts) {
  ASSERT_EQ(Git("branch other").status, 0);
  Change("main", kModule, "Процедура", "// с главной ветки\nПроцедура");
  Change("other", kDescription, "\"Юридическое или физическое лицо\"", "\"Юр. или физ. лицо\"");
  Change("other", "Перечисления/ВСД2_РезультатИсследований/Описание.txt", "\"UNKNOWN\"",
         "\"НЕИЗВЕСТНО\"");
  ASSERT_EQ(Git("checkout -q main").status, 0);
  const Result merge = Git("merge -q --no-edit other");
  ASSERT_EQ(merge.status, 0) << merge.out;
  const fs::path again = PackedAndUnpacked("merged");
  EXPECT_NE(ReadFileBytes(again / kModule).find("// с главной ветки"), std::string::npos);
  EXPECT_NE(ReadFileBytes(again / kDescription).find("\"Юр. или физ. лицо\""), std::string::npos);
  EXPECT_NE(ReadFileBytes(again / "Перечисления/ВСД2_РезультатИсследований/Описание.txt")
                .find("\"НЕИЗВЕСТНО\""),
            std::string::npos);
  EXPECT_EQ(Git("status --porcelain").out, "");  // pack wrote nothing into the tree
}

TEST_F(SourceGitMergeTest, AConflictInOneObjectIsResolvedInItsFileAlone) {
  ASSERT_EQ(Git("branch other").status, 0);
  Change("main", kModule, "Процедура", "// первая правка\nПроцедура");
  // Both branches insert a different line at the same place of the base text, which git cannot
  // merge by itself.
  Change("other", kModule, "Процедура", "// вторая правка\nПроцедура");
  ASSERT_EQ(Git("checkout -q main").status, 0);
  EXPECT_NE(Git("merge -q --no-edit other").status, 0);
  EXPECT_EQ(Git("diff --name-only --diff-filter=U").out, kModule + "\n");  // the one file
  // With the markers still in, the pack refuses the file.
  const Result unresolved = Ertkit("pack " + Q(repo_) + " " + Q(dir_ / "unresolved.md"));
  EXPECT_EQ(unresolved.status, 3);
  EXPECT_NE(unresolved.out.find(kModule + ": line 9: an unresolved merge conflict"),
            std::string::npos)
      << unresolved.out;
  std::string text = ReadFileBytes(repo_ / kModule);
  const size_t begin = text.find("<<<<<<<");
  // The cut runs from the opening marker through the line end after the closing one, hence end +
  // 1. The line with the procedure lies below the block and stays, as the last check expects.
  const size_t end = text.find('\n', text.find(">>>>>>>"));
  ASSERT_NE(begin, std::string::npos);
  text.replace(begin, end + 1 - begin, "// первая правка\n// вторая правка\n");
  WriteFileBytes(repo_ / kModule, text);
  // With -a the commit stages the edited file, which marks the conflict as resolved and concludes
  // the merge.
  ASSERT_EQ(Git("commit -q -am resolved").status, 0);
  const fs::path again = PackedAndUnpacked("resolved");
  EXPECT_NE(ReadFileBytes(again / kModule).find("// первая правка\n// вторая правка\nПроцедура"),
            std::string::npos);
}

}  // namespace
}  // namespace ertkit
