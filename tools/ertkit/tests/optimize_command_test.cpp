// ertkit optimize and export, run as the program: which files optimize
// takes, and the progress line that only a terminal gets.
#include <gtest/gtest.h>

#include "container/cfb/tests/cfb_test_util.h"
#include "optimizer/tests/fixture/ert_fixture.h"
#include "tools/ertkit/tests/run_ertkit.h"

namespace ertkit {
namespace {

namespace fs = std::filesystem;
using cfb::testing::ShellQuote;
using ostrina_test::BigMetaData;
using ostrina_test::ErtElements;
using ostrina_test::kUnboundDialog;
using testing::kErtbench;
using testing::kErtkit;
using testing::Result;
using testing::Shell;
using testing::ShellWord;

class OptimizeCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kErtkit)) GTEST_SKIP() << "ertkit is not built";
  }
  void Report(const std::string& name) {
    fs::create_directories((dir_.path() / name).parent_path());
    ostrina_test::WriteCompoundFile(dir_.path() / name,
                                    ErtElements(kUnboundDialog, BigMetaData(20000)));
  }
  std::string Optimize(const std::string& options) {
    return kErtkit.string() + " optimize " + ShellQuote(dir_.path()) + " " + options;
  }
  ostrina_test::ScratchDir dir_;
};

TEST_F(OptimizeCommandTest, AnyCaseTakesUpperAndMixedCaseNames) {
  for (const char* name : {"a.ert", "B.ERT", "sub/c.Ert"}) Report(name);
  const Result plain = Shell(Optimize("--dry-run"));
  EXPECT_NE(plain.out.find("Обработано 1 файлов"), std::string::npos) << plain.out;
  const Result any = Shell(Optimize("--any-case"));
  EXPECT_NE(any.out.find("Обработано 3 файлов, оптимизировано 3"), std::string::npos) << any.out;
  for (const char* name : {"a.ert", "B.ERT", "sub/c.Ert"}) {
    EXPECT_NE(any.out.find((dir_.path() / name).string() + "  "), std::string::npos) << name;
  }
}

TEST_F(OptimizeCommandTest, ProgressOnlyOnATerminal) {
  Report("a.ert");
  Report("b.ert");
  // Standard error a file: nothing but what a failure would say.
  const Result quiet = Shell(Optimize("--dry-run") + " 2>&1 >/dev/null");
  EXPECT_EQ(quiet.out, "");
  if (Shell("command -v script >/dev/null").status != 0) GTEST_SKIP() << "no script(1)";
  // On a terminal: files done of files found and the file at hand, wiped
  // before each log line.
  const Result shown =
      Shell("script -qec " + ShellWord(Optimize("--dry-run") + " >/dev/null") + " /dev/null");
  EXPECT_EQ(shown.status, 0);
  EXPECT_NE(shown.out.find("\r0/2  " + (dir_.path() / "a.ert").string()), std::string::npos)
      << shown.out;
  EXPECT_NE(shown.out.find("\r1/2  " + (dir_.path() / "b.ert").string()), std::string::npos);
  EXPECT_NE(shown.out.rfind("\r\x1b[K"), std::string::npos);

  // The export counts the entries it exports and names the one at hand.
  const fs::path md = dir_.path() / "1Cv7.MD";
  ASSERT_EQ(Shell(kErtbench.string() + " gen demo " + ShellQuote(md)).status, 0);
  const std::string export_command = kErtkit.string() + " export " + ShellQuote(md) +
                                     " --only 101,105 --out " + ShellQuote(dir_.path() / "out");
  EXPECT_EQ(Shell(export_command + " 2>&1 >/dev/null").out, "");
  const Result exported =
      Shell("script -qec " + ShellWord(export_command + " >/dev/null") + " /dev/null");
  // The files land in groups, so the count done may lag behind the entry at hand.
  EXPECT_NE(exported.out.find("\r0/2  101,"), std::string::npos) << exported.out;
  EXPECT_NE(exported.out.find("/2  105,"), std::string::npos) << exported.out;
  EXPECT_NE(exported.out.find("\r2/2  105,"), std::string::npos) << exported.out;
}

// A tree that is missing or no folder stops the run (status 3) and says why,
// in the log and in the JSON; it is never reported as an empty run.
TEST_F(OptimizeCommandTest, TreeThatIsNoFolderIsAnError) {
  ostrina_test::WriteFileBytes(dir_.path() / "file", "x");
  for (const char* name : {"missing", "file"}) {
    const std::string tree = ShellQuote(dir_.path() / name);
    const Result plain = Shell(kErtkit.string() + " optimize " + tree + " 2>&1");
    EXPECT_EQ(plain.status, 3) << name;
    EXPECT_NE(plain.out.find((dir_.path() / name).string() + ": "), std::string::npos) << plain.out;
    EXPECT_EQ(plain.out.find("Обработано"), std::string::npos) << plain.out;
    const Result json = Shell(kErtkit.string() + " optimize " + tree + " --json 2>/dev/null");
    EXPECT_EQ(json.status, 3) << name;
    EXPECT_NE(json.out.find("\"error\": \"" + (dir_.path() / name).string()), std::string::npos)
        << json.out;
  }
}

}  // namespace
}  // namespace ertkit
