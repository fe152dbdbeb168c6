// ertkit's help, run as the program: every way of asking answers on standard
// output with the texts of the one table (usage.cpp), and every command's
// wrong use prints that command's own synopsis.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tools/ertkit/tests/run_ertkit.h"
#include "tools/ertkit/usage.h"

namespace ertkit {
namespace {

using testing::Ertkit;
using testing::ErtkitOut;
using testing::kErtkit;

class ErtkitHelpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kErtkit)) GTEST_SKIP() << "ertkit is not built";
  }
};

TEST_F(ErtkitHelpTest, ProgramHelpListsEveryCommand) {
  for (const char* ask : {"--help", "help"}) {
    const testing::Result help = ErtkitOut(ask);
    EXPECT_EQ(help.status, 0) << ask;
    EXPECT_EQ(help.out, ProgramHelp()) << ask;
  }
  for (const CommandHelp& command : Commands()) {
    EXPECT_NE(ProgramHelp().find("  " + std::string(command.synopsis) + "\n"), std::string::npos)
        << command.name;
  }
}

TEST_F(ErtkitHelpTest, EveryCommandAnswersItsHelpAndNamesItsSynopsisOnWrongUse) {
  for (const CommandHelp& command : Commands()) {
    const std::string name(command.name);
    for (const std::string& ask : {name + " --help", "help " + name, name + " x --help"}) {
      const testing::Result help = ErtkitOut(ask);
      EXPECT_EQ(help.status, 0) << ask;
      EXPECT_EQ(help.out, CommandHelpText(command)) << ask;
    }
    // Every command needs arguments: none is wrong use, answered with the
    // synopsis (a command the program did not know would say so instead).
    const testing::Result wrong = Ertkit(name);
    EXPECT_EQ(wrong.status, 2) << name;
    EXPECT_EQ(wrong.out, "usage: ertkit " + std::string(command.synopsis) + "\n") << name;
  }
}

TEST_F(ErtkitHelpTest, UnknownCommandsAndHelpTopicsAreWrongUse) {
  for (const char* call : {"", "frobnicate", "help frobnicate", "help list export"}) {
    const testing::Result result = Ertkit(call);
    EXPECT_EQ(result.status, 2) << call;
    EXPECT_NE(result.out.find(ShortUsage()), std::string::npos) << call << "\n" << result.out;
  }
  EXPECT_EQ(ErtkitOut("frobnicate").out, "") << "nothing on standard output";
}

}  // namespace
}  // namespace ertkit
