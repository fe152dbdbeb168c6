// The option syntax every command shares, run as the program: -h, --version,
// --opt=value, "--" before an operand that starts with '-', and each wrong
// use named on standard error with status 2 before anything is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "container/cfb/tests/cfb_test_util.h"
#include "exporter/tests/md_fixture.h"
#include "tools/ertkit/tests/run_ertkit.h"
#include "tools/ertkit/usage.h"

namespace ertkit {
namespace {

namespace fs = std::filesystem;
using testing::Ertkit;
using testing::kErtkit;
using testing::Q;
using testing::Result;
using testing::Shell;

// Gives each test a scratch folder of its own with a small metadata file in it, and runs the
// program from inside that folder.
class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp makes googletest leave out the test body as well, so the tests need no check
    // of their own.
    if (!fs::exists(kErtkit)) GTEST_SKIP() << "ertkit is not built";
    karvel::testing::MdFixture fixture;
    // Three entries with distinct ids let a test tell a selected subset from the full set: "17,
    // 23" must leave out 19. The ids 1 and 99999, used below, are not among them.
    fixture.entries = {{.report = true, .id = "17", .name = "Остатки", .dialog = "d"},
                       {.report = false, .id = "19", .name = "Пересчет", .dialog = "d"},
                       {.report = true, .id = "23", .name = "Касса", .dialog = "d"}};
    karvel::testing::WriteMd(md_, fixture);
  }
  // ertkit run in the scratch folder, so that relative names stay there.
  Result Run(const std::string& args) {
    // The cd happens in the child shell, so the test process keeps its own working directory.
    // Standard error is merged into the output, which lets the tests compare messages and normal
    // output as one text.
    return Shell("cd " + Q(dir_.path()) + " && " + kErtkit.string() + " " + args + " 2>&1");
  }
  // Must stay declared before md_, whose initializer calls dir_.path(): members are initialized in
  // the order of declaration.
  karvel::testing::TempDir dir_;
  const fs::path md_ = dir_.path() / "1Cv7.MD";
};

// Runs a table of wrong command lines in one folder. Each must exit with 2 and print exactly the
// given text. Syntax errors carry a usage line, while an id that is not in the file is named
// without one.
TEST_F(CommandLineTest, WrongUseIsNamedWithTheUsageLine) {
  const std::string list_usage = "usage: ertkit list MD [--json]\n";
  // Taken from the program's own command table, so that a new export option does not break these
  // rows; the list usage above is spelled out and pins the actual wording.
  const std::string export_usage =
      "usage: ertkit " + std::string(FindCommand("export")->synopsis) + "\n";
  const struct {
    std::string args;
    std::string message;  // the whole output
  } cases[] = {
      {"list 1Cv7.MD --jsn", "ertkit list: unknown option --jsn\n" + list_usage},
      {"list -x 1Cv7.MD", "ertkit list: unknown option -x\n" + list_usage},
      {"list --json=yes 1Cv7.MD", "ertkit list: option --json takes no value\n" + list_usage},
      {"list --help=1 1Cv7.MD", "ertkit list: option --help takes no value\n" + list_usage},
      {"list 1Cv7.MD other", "ertkit list: unexpected argument \"other\"\n" + list_usage},
      {"list --json", "ertkit list: missing MD\n" + list_usage},
      {"list ''", "ertkit list: an empty argument\n" + list_usage},
      {"cat 1Cv7.MD", "ertkit cat: missing PATH\nusage: ertkit cat FILE PATH\n"},
      {"export 1Cv7.MD --out", "ertkit export: option --out needs a value (DIR)\n" + export_usage},
      {"export 1Cv7.MD --out=", "ertkit export: option --out has an empty value\n" + export_usage},
      {"export 1Cv7.MD --only ''",
       "ertkit export: option --only has an empty value\n" + export_usage},
      {"export 1Cv7.MD --only 17,,19 --out zz",
       "ertkit export: --only \"17,,19\": an empty id in the list\n" + export_usage},
      {"export 1Cv7.MD --only '17, ' --out zz",
       "ertkit export: --only \"17, \": an empty id in the list\n" + export_usage},
      {"export 1Cv7.MD --only 99999 --out zz",
       "ertkit export: 1Cv7.MD: no entry with the id 99999\n"},
      {"export 1Cv7.MD --only '17, 99999'", "ertkit export: 1Cv7.MD: no entry with the id 99999\n"},
      {"optimize --backup= .",
       "ertkit optimize: option --backup has an empty value\nusage: ertkit " +
           std::string(FindCommand("optimize")->synopsis) + "\n"},
      {"--frob", "ertkit: unknown option --frob\n" + ShortUsage()},
      {"--version 1", "ertkit: --version takes no arguments\n" + ShortUsage()},
  };
  for (const auto& c : cases) {
    const Result result = Run(c.args);
    EXPECT_EQ(result.status, 2) << c.args;
    EXPECT_EQ(result.out, c.message) << c.args;
  }
  // Nothing was made before the check: no export folder of either kind.
  EXPECT_FALSE(fs::exists(dir_.path() / "zz"));
  // The default folder covers the row that selects 99999 without --out; "zz" covers the rows that
  // name a folder.
  EXPECT_FALSE(fs::exists(dir_.path() / "OutExtForms"));
}

TEST_F(CommandLineTest, ValuesAfterEqualsOrApartIdsWithSpacesAndOptionsAnywhere) {
  // A space after the comma is dropped, so '17, 23' selects two ids, whereas '17, ' in the table
  // above is refused for its empty second id. The options also stand before the operand here.
  const Result spaced = Run("export --only '17, 23' --out=eq 1Cv7.MD");
  EXPECT_EQ(spaced.status, 0) << spaced.out;
  EXPECT_TRUE(fs::exists(dir_.path() / "eq/Остатки.ert"));
  EXPECT_TRUE(fs::exists(dir_.path() / "eq/Касса.ert"));
  EXPECT_FALSE(fs::exists(dir_.path() / "eq/Пересчет.ert"));
  // Repeated --only lists add up; "--out DIR" is the same as "--out=DIR".
  EXPECT_EQ(Run("export 1Cv7.MD --only 19 --out apart --only=23").status, 0);
  // Id 19 comes from the first list and 23 from the second. If a later --only replaced the earlier
  // one, this file would be missing.
  EXPECT_TRUE(fs::exists(dir_.path() / "apart/Пересчет.ert"));
  EXPECT_TRUE(fs::exists(dir_.path() / "apart/Касса.ert"));
  EXPECT_FALSE(fs::exists(dir_.path() / "apart/Остатки.ert"));
  EXPECT_FALSE(fs::exists(dir_.path() / "OutExtForms"));
}

// Both file names look like options. The files differ in element name and size (a with 1 byte, b
// with 2), so the output shows which one was opened.
TEST_F(CommandLineTest, DoubleDashEndsTheOptions) {
  cfb::testing::WriteCompoundFile(dir_.path() / "-x", {{"a", "1"}});
  cfb::testing::WriteCompoundFile(dir_.path() / "--help", {{"b", "22"}});
  EXPECT_EQ(Run("tree -- -x").out, "a\tstream\t1\n");
  EXPECT_EQ(Run("cat -- -x a").out, "1");
  EXPECT_EQ(Run("tree -- --help").out, "b\tstream\t2\n");
  // Status 1 means that the sides differ: a is only in the first file and b only in the second.
  const Result diff = Run("diff -- -x --help");
  EXPECT_EQ(diff.status, 1);
  EXPECT_EQ(diff.out, "- a\tstream\t1\n+ b\tstream\t2\n");
  EXPECT_EQ(Run("list --json -- 1Cv7.MD").status, 0);
  // Without the "--" the same name is taken for an option, although a file called -x exists.
  EXPECT_EQ(Run("tree -x").out, "ertkit tree: unknown option -x\nusage: ertkit tree FILE\n");
}

TEST_F(CommandLineTest, HelpAndVersion) {
  // Walks the program's own command table, so a command added there is covered without a change
  // here.
  for (const CommandHelp& command : Commands()) {
    const std::string name(command.name);
    // The second form puts an operand before -h: help must win even though "x" names no existing
    // file.
    for (const std::string& ask : {name + " -h", name + " x -h"}) {
      const Result help = Run(ask);
      EXPECT_EQ(help.status, 0) << ask;
      EXPECT_EQ(help.out, CommandHelpText(command)) << ask;
    }
  }
  // An option's value is no help request; help after it is.
  EXPECT_EQ(Run("export --only=1 x --out -h --help").out, CommandHelpText(*FindCommand("export")));
  EXPECT_EQ(Run("-h").out, ProgramHelp());
  EXPECT_EQ(Run("help -h").status, 2);  // no command "-h"
  // The version is the project's, as CMake gives it.
  std::ifstream cmake(fs::path(ERT_SOURCE_DIR) / "CMakeLists.txt");
  // Kept in a named string because the match results below hold iterators into it.
  const std::string lists((std::istreambuf_iterator<char>(cmake)),
                          std::istreambuf_iterator<char>());
  std::smatch version;
  // The group captures what follows VERSION: "project(demo VERSION 1.2.3" would give 1.2.3. The
  // ASSERT stops the test before version[1] is read from a failed match.
  ASSERT_TRUE(std::regex_search(lists, version, std::regex(R"(project\(\w+ VERSION ([0-9.]+))")));
  const Result printed = Run("--version");
  EXPECT_EQ(printed.status, 0);
  EXPECT_EQ(printed.out, "ertkit " + version[1].str() + "\n");
}

}  // namespace
}  // namespace ertkit
