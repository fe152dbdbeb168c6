// The reading commands on a FIFO, a link to one and a link to /dev/zero, run
// as the program under a time limit: each ends at once with status 3 and a
// line naming the file and why, instead of waiting on the FIFO or reading the
// device for ever.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "container/cfb/tests/cfb_test_util.h"
#include "tools/ertkit/tests/run_ertkit.h"

namespace ertkit {
namespace {

namespace fs = std::filesystem;
using testing::kErtkit;
using testing::Q;
using testing::Result;
using testing::Shell;

TEST(SpecialInputsTest, ReadingCommandsRefuseWhatIsNoRegularFile) {
  if (!fs::exists(kErtkit)) GTEST_SKIP() << "ertkit is not built";
  cfb::testing::ScratchDir dir;
  const fs::path good = dir / "good.ert";
  cfb::testing::WriteCompoundFile(good, {{"a", "1"}});
  const fs::path fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink(fifo, dir / "to-fifo");
  fs::create_symlink("/dev/zero", dir / "to-zero");
  for (const char* name : {"fifo", "to-fifo", "to-zero"}) {
    const std::string input = Q(dir / name);
    for (const std::string& args :
         {"tree " + input, "cat " + input + " a", "diff " + input + " " + Q(good),
          "diff " + Q(good) + " " + input, "diff /dev/null " + input, "list " + input,
          "list --json " + input, "export " + input + " --out " + Q(dir / "out"),
          "export --json " + input}) {
      const Result result = Shell("cd " + Q(dir.path()) + " && timeout 10 " + kErtkit.string() +
                                  " " + args + " 2>&1");
      EXPECT_EQ(result.status, 3) << args << "\n" << result.out;  // 124: timed out
      EXPECT_NE(result.out.find((dir / name).string() +
                                ": это не обычный файл (канал, устройство или сокет)"),
                std::string::npos)
          << args << "\n"
          << result.out;
    }
  }
  // Nothing was made for the refused exports.
  EXPECT_FALSE(fs::exists(dir / "out"));
  EXPECT_FALSE(fs::exists(dir / "OutExtForms"));
}

}  // namespace
}  // namespace ertkit
