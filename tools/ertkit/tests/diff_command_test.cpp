// ertkit diff in git's forms, run as the program: /dev/null as the side of an
// added or deleted file, git's seven-argument external-diff call, and a real
// repository whose .ert files git shows through ertkit.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "container/cfb/tests/raw_file.h"
#include "optimizer/tests/fixture/ert_fixture.h"
#include "tools/ertkit/tests/run_ertkit.h"

namespace ertkit {
namespace {

namespace fs = std::filesystem;
using testing::Ertkit;
using testing::kErtkit;
using testing::Q;
using testing::Result;
using testing::Shell;

class DiffCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kErtkit)) GTEST_SKIP() << "ertkit is not built";
    using ostrina_test::BigMetaData;
    using ostrina_test::ErtElements;
    ostrina_test::WriteCompoundFile(old_,
                                    ErtElements(ostrina_test::kUnboundDialog, BigMetaData(3000)));
    ostrina_test::WriteCompoundFile(new_,
                                    ErtElements(ostrina_test::kBoundDialog, BigMetaData(3000)));
    // A root class id, which an absent side has none of to differ from.
    cfb::testing::RawFile raw(ostrina_test::ReadFileBytes(new_));
    raw.bytes[raw.EntryOffset(0) + 0x50] = 7;
    ostrina_test::WriteFileBytes(new_, raw.bytes);
  }
  // Every element of `file` as diff lists it, marked with `mark`, in the
  // order of `tree`'s lines (path<TAB>kind<TAB>size) sorted.
  std::multiset<std::string> Marked(const fs::path& file, const std::string& mark) {
    std::multiset<std::string> lines;
    for (std::string line : Lines(Ertkit("tree " + Q(file)).out)) {
      if (line.ends_with("\tstorage\t0")) line.resize(line.size() - 2);
      lines.insert(mark + " " + line);
    }
    return lines;
  }
  static std::multiset<std::string> Lines(const std::string& text) {
    std::multiset<std::string> lines;
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
      lines.insert(text.substr(at, end - at));
    }
    return lines;
  }
  ostrina_test::ScratchDir dir_;
  const fs::path old_ = dir_.path() / "old.ert";
  const fs::path new_ = dir_.path() / "new.ert";
};

TEST_F(DiffCommandTest, DevNullIsAnEmptyFile) {
  const Result added = Ertkit("diff /dev/null " + Q(new_));
  EXPECT_EQ(added.status, 1);
  EXPECT_EQ(Lines(added.out), Marked(new_, "+"));
  EXPECT_EQ(Lines(added.out).size(), 7u);
  const Result deleted = Ertkit("diff " + Q(new_) + " /dev/null");
  EXPECT_EQ(deleted.status, 1);
  EXPECT_EQ(Lines(deleted.out), Marked(new_, "-"));
  const Result none = Ertkit("diff /dev/null /dev/null");
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, "");
  // Only the name itself: a link to the null device is a file that is no
  // compound file.
  fs::create_symlink("/dev/null", dir_.path() / "null");
  EXPECT_EQ(Ertkit("diff " + Q(dir_.path() / "null") + " " + Q(new_)).status, 3);
}

TEST_F(DiffCommandTest, GitsSevenArgumentsNameBothSidesByThePath) {
  const std::string call = "diff sub/R.ert " + Q(old_) + " 1111 100644 " + Q(new_) + " 2222 100644";
  const Result differ = Ertkit(call);
  EXPECT_EQ(differ.status, 0) << "git stops at any other status";
  EXPECT_TRUE(
      differ.out.starts_with("ertkit diff a/sub/R.ert b/sub/R.ert\n~ \tclass id of the root\n"))
      << differ.out;
  EXPECT_NE(differ.out.find("\n~ Dialog Stream\tstream\t"), std::string::npos) << differ.out;
  EXPECT_NE(differ.out.find("\n--- a/sub/R.ert/Dialog Stream\n+++ b/sub/R.ert/Dialog Stream\n@@"),
            std::string::npos)
      << differ.out;
  EXPECT_EQ(differ.out.find(old_.string()), std::string::npos) << "the temporary names stay out";
  const Result same = Ertkit("diff R.ert " + Q(old_) + " 1 100644 " + Q(old_) + " 1 100644");
  EXPECT_EQ(same.status, 0);
  EXPECT_EQ(same.out, "");
  // An added file: git gives /dev/null with "." for the hash and the mode.
  const Result added = Ertkit("diff R.ert /dev/null . . " + Q(new_) + " 2222 100644");
  EXPECT_EQ(added.status, 0);
  EXPECT_TRUE(added.out.starts_with("ertkit diff a/R.ert b/R.ert\n")) << added.out;
  std::multiset<std::string> expected = Marked(new_, "+");
  expected.insert("ertkit diff a/R.ert b/R.ert");
  EXPECT_EQ(Lines(added.out), expected);
  EXPECT_EQ(
      Ertkit("diff R.ert " + Q(dir_.path() / "gone") + " 1 100644 " + Q(new_) + " 2 100644").status,
      3);
  // A rename: NEW-PATH and git's description follow.
  const Result renamed =
      Ertkit("diff R.ert " + Q(old_) + " 1 100644 " + Q(old_) + " 1 100644 S.ert " +
             testing::ShellWord("similarity index 100%\nrename from R.ert\nrename to S.ert\n"));
  EXPECT_EQ(renamed.status, 0);
  EXPECT_EQ(renamed.out, "ertkit diff a/R.ert b/S.ert\n");
  for (const char* count :
       {"a", "a b c", "a b c d e f", "a b c d e f g h", "a b c d e f g h i j"}) {
    const Result wrong = Ertkit(std::string("diff ") + count);
    EXPECT_EQ(wrong.status, 2) << count;
  }
}

// git diff with the driver set up as the README tells, and with
// GIT_EXTERNAL_DIFF: the element lines, and git's own status 0.
TEST_F(DiffCommandTest, GitDiffShowsTheElements) {
  if (Shell("git --version >/dev/null 2>&1").status != 0) GTEST_SKIP() << "no git";
  const fs::path repo = dir_.path() / "repo";
  fs::create_directories(repo / "sub");
  // No user's or system's configuration: only what the test sets.
  const std::string git = "cd " + Q(repo) +
                          " && GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null git -c "
                          "user.name=t -c user.email=t@example.com ";
  ASSERT_EQ(Shell(git + "init -q . 2>&1").status, 0);
  ostrina_test::WriteFileBytes(repo / ".gitattributes", "*.ert diff=ertkit\n");
  ASSERT_EQ(
      Shell(git + "config diff.ertkit.command " + testing::ShellWord(kErtkit.string() + " diff"))
          .status,
      0);
  fs::copy_file(old_, repo / "sub/R.ert");
  ASSERT_EQ(Shell(git + "add -A && " + git + "commit -qm one 2>&1").status, 0);
  fs::copy_file(new_, repo / "sub/R.ert", fs::copy_options::overwrite_existing);
  fs::copy_file(new_, repo / "N.ert");
  ASSERT_EQ(Shell(git + "add N.ert").status, 0);

  const Result changed = Shell(git + "diff 2>&1");
  EXPECT_EQ(changed.status, 0) << changed.out;
  EXPECT_TRUE(changed.out.starts_with("ertkit diff a/sub/R.ert b/sub/R.ert\n")) << changed.out;
  EXPECT_NE(changed.out.find("\n~ Dialog Stream\tstream\t"), std::string::npos) << changed.out;
  const Result added = Shell(git + "diff --cached 2>&1");
  EXPECT_EQ(added.status, 0) << added.out;
  std::multiset<std::string> expected = Marked(new_, "+");
  expected.insert("ertkit diff a/N.ert b/N.ert");
  EXPECT_TRUE(added.out.starts_with("ertkit diff a/N.ert b/N.ert\n")) << added.out;
  EXPECT_EQ(Lines(added.out), expected);

  // GIT_EXTERNAL_DIFF takes one program, for every path: a wrapper script,
  // with the driver's command unset (it would come first).
  ASSERT_EQ(Shell(git + "config --unset diff.ertkit.command").status, 0);
  const fs::path wrapper = dir_.path() / "ertkit-diff-wrapper";
  ostrina_test::WriteFileBytes(wrapper, "#!/bin/sh\nexec " + Q(kErtkit) + " diff \"$@\"\n");
  fs::permissions(wrapper, fs::perms::owner_exec, fs::perm_options::add);
  const Result external =
      Shell("cd " + Q(repo) + " && GIT_EXTERNAL_DIFF=" + Q(wrapper) +
            " GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null git diff HEAD -- '*.ert' 2>&1");
  EXPECT_EQ(external.status, 0) << external.out;
  EXPECT_NE(external.out.find("ertkit diff a/N.ert b/N.ert\n+ "), std::string::npos)
      << external.out;
  EXPECT_NE(external.out.find("ertkit diff a/sub/R.ert b/sub/R.ert\n"), std::string::npos)
      << external.out;

  // A renamed file comes with nine arguments.
  ASSERT_EQ(
      Shell(git + "config diff.ertkit.command " + testing::ShellWord(kErtkit.string() + " diff"))
          .status,
      0);
  ASSERT_EQ(Shell(git + "commit -qam two && " + git + "mv sub/R.ert sub/S.ert").status, 0);
  const Result moved = Shell(git + "diff --cached -M 2>&1");
  EXPECT_EQ(moved.status, 0) << moved.out;
  EXPECT_EQ(moved.out, "ertkit diff a/sub/R.ert b/sub/S.ert\n");
}

}  // namespace
}  // namespace ertkit
