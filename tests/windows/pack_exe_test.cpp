// ertkit.exe pack under Wine: a failed pack leaves the target byte for byte,
// hidden entries are left out, and texts saved with CR LF pack back into the
// original file, as on Linux.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "container/cfb/tests/cfb_test_util.h"
#include "tests/windows/wine_paths.h"

namespace {

namespace fs = std::filesystem;
using namespace wine_test;

const fs::path kSample = fs::path(ERT_SHARED_DIR) / "samples/vetrf-OtchetPoVSD.ert";

// A status of -1 means no exit code was recorded; Run overwrites it once the command has ended.
struct Result {
  int status = -1;
  std::string out;  // standard output and standard error
};

// The program text goes into a shell command, so a path must arrive already quoted, as Linux does
// with Quote. Standard error is folded into the captured output, which lets the tests search error
// messages in it.
Result Run(const std::string& program, const std::vector<std::string>& args) {
  const std::string command = CommandLine(program, args);
  Result result;
  int status = -1;
  result.out = RunShell(command + " 2>&1", &status);
  result.status = ExitStatus(status);
  return result;
}

Result Windows(const std::vector<std::string>& args) { return Run(WindowsErtkitProgram(), args); }
Result Linux(const std::vector<std::string>& args) {
  return Run(Quote(kLinuxErtkit.string()), args);
}

class WindowsPackTest : public ::testing::Test {
 protected:
  // A skip here keeps the test body from running, so a machine without the built program or Wine
  // reports a skip, not a failure.
  void SetUp() override {
    if (!fs::exists(kWindowsErtkit)) GTEST_SKIP() << "no " << kWindowsErtkit;
    if (!HaveWine()) {
      GTEST_SKIP() << "no Wine";
    }
  }
  ScratchDir dir_;
};

TEST_F(WindowsPackTest, FailedPackLeavesTheTargetAndHiddenEntriesAreLeftOut) {
  const fs::path good = dir_ / "good", bad = dir_ / "bad", target = dir_ / "out" / "f.ert";
  fs::create_directories(good / ".git");
  fs::create_directories(bad);
  fs::create_directories(target.parent_path());
  WriteFileBytes(good / ".git" / "HEAD", "ref: refs/heads/main\n");
  WriteFileBytes(good / "a", "1");
  // The Linux pack makes both the target that must survive and the reference bytes for the Windows
  // pack below.
  ASSERT_EQ(Linux({"pack", good.string(), target.string()}).status, 0);
  const std::string before = ReadFileBytes(target);

  WriteFileBytes(bad / "b_new", "new");
  // This name has 46 characters, over the limit of 31, while b_new is a valid entry beside it.
  WriteFileBytes(bad / "this_name_is_much_longer_than_thirty_one_units", "x");
  const Result failed = Windows({"pack", WindowsPath(bad), WindowsPath(target)});
  EXPECT_EQ(failed.status, 3) << failed.out;
  EXPECT_NE(failed.out.find("names hold at most 31"), std::string::npos) << failed.out;
  EXPECT_TRUE(ReadFileBytes(target) == before);
  // Only f.ert may remain in the folder; a temporary left by the failed pack would make the count
  // 2.
  EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), {}), 1);

  const Result packed = Windows({"pack", WindowsPath(good), WindowsPath(dir_ / "w.ert")});
  EXPECT_EQ(packed.status, 0) << packed.out;
  EXPECT_NE(packed.out.find("\\.git: left out: a hidden name"), std::string::npos) << packed.out;
  EXPECT_TRUE(ReadFileBytes(dir_ / "w.ert") == before);
}

TEST_F(WindowsPackTest, TextsWithCrLfPackBackIntoTheOriginal) {
  if (!fs::exists(kSample)) GTEST_SKIP() << "no shared samples";
  const fs::path folder = dir_ / "u";
  ASSERT_EQ(Linux({"unpack", "--text", kSample.string(), folder.string()}).status, 0);
  for (const auto& entry : fs::directory_iterator(folder)) {
    // Other files keep their bytes, since a 0x0A in them need not be a line end.
    if (entry.path().extension() != ".txt") continue;
    std::string text;
    // Each LF gains a CR: "a\nb", 3 bytes, becomes "a\r\nb", 4 bytes.
    for (const char c : ReadFileBytes(entry.path())) text += c == '\n' ? "\r\n" : std::string(1, c);
    WriteFileBytes(entry.path(), text);
  }
  const Result packed = Windows({"pack", WindowsPath(folder), WindowsPath(dir_ / "p.ert")});
  ASSERT_EQ(packed.status, 0) << packed.out;
  EXPECT_TRUE(ReadFileBytes(dir_ / "p.ert") == ReadFileBytes(kSample));
}

}  // namespace
