// Every way ertkit replaces or makes a file is durable, as the calls it
// makes show (the preloaded call log of tests/support): each temporary is
// flushed before it lands under its name, and the folder after it; a new
// backup log's folder is flushed once the log exists. And a run of many
// files under a low descriptor limit on a disk whose flushes are slow
// finishes, without calling a descriptor shortage a file's damage.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "exporter/tests/md_fixture.h"
#include "optimizer/tests/fixture/ert_fixture.h"
#include "tests/support/sanitizer.h"
#include "tools/ertkit/tests/run_ertkit.h"

namespace ertkit {
namespace {

namespace fs = std::filesystem;
using testing::Ertkit;
using testing::kErtkit;
using testing::Q;
using testing::Result;
using testing::Shell;

const fs::path kCallLog = fs::path(ERT_BINARY_DIR) / "tests/support/libert_call_log.so";

struct Call {
  std::string what;  // fsync, syncfs, write, rename, exchange, rename-noreplace, link, fchown
  std::string from;  // the file flushed, or what is moved
  std::string to;
};

std::vector<Call> ReadCalls(const fs::path& log) {
  std::vector<Call> calls;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    Call call;
    words >> call.what >> call.from >> call.to;
    calls.push_back(call);
  }
  return calls;
}

bool IsLanding(const Call& call) {
  return call.what == "rename" || call.what == "exchange" || call.what == "rename-noreplace" ||
         call.what == "link";
}

// What breaks the rule for each landing: its temporary flushed after its
// last write and before it lands (by an fsync of its own, or a syncfs of
// the file system: the tests' files all lie on one), the folder of its name
// flushed after it.
std::vector<std::string> UnflushedLandings(const std::vector<Call>& calls) {
  std::vector<std::string> faults;
  for (size_t i = 0; i < calls.size(); ++i) {
    if (!IsLanding(calls[i])) continue;
    const Call& landing = calls[i];
    size_t written = 0;
    for (size_t j = 0; j < i; ++j) {
      if (calls[j].what == "write" && calls[j].from == landing.from) written = j;
    }
    bool flushed_before = false;
    for (size_t j = written; j < i; ++j) {
      flushed_before |=
          (calls[j].what == "fsync" && calls[j].from == landing.from) || calls[j].what == "syncfs";
    }
    bool folder_after = false;
    const std::string folder = fs::path(landing.to).parent_path().string();
    for (size_t j = i + 1; j < calls.size(); ++j) {
      folder_after |= calls[j].what == "fsync" && calls[j].from == folder;
    }
    if (!flushed_before) faults.push_back("not flushed before it lands: " + landing.from);
    if (!folder_after) faults.push_back("folder not flushed after: " + landing.to);
  }
  return faults;
}

class DurableFlushesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kErtkit)) GTEST_SKIP() << "ertkit is not built";
    if (!fs::exists(kCallLog)) GTEST_SKIP() << "the call log library is not built";
    if (ert_test::kUnderSanitizer) GTEST_SKIP() << "a preloaded shim needs the normal build";
    root_ = fs::canonical(dir_.path());
  }

  // ertkit with the call log preloaded; env adds variables before it.
  Result Logged(const std::string& args, const std::string& env = "") {
    fs::remove(log_);
    return Shell("ERT_CALL_LOG=" + Q(log_) + " LD_PRELOAD=" + Q(kCallLog) + " " + env + " " +
                 kErtkit.string() + " " + args + " 2>&1");
  }

  void WriteReports(const fs::path& folder, int count) {
    fs::create_directories(folder);
    for (int i = 0; i < count; ++i) {
      ostrina_test::WriteCompoundFile(
          folder / ("r" + std::to_string(i) + ".ert"),
          ostrina_test::ErtElements(ostrina_test::kUnboundDialog, ostrina_test::BigMetaData(5000)));
    }
  }

  fs::path WriteMd(int entries) {
    karvel::testing::MdFixture fixture;
    for (int i = 0; i < entries; ++i) {
      fixture.entries.push_back({.report = true,
                                 .id = std::to_string(i + 1),
                                 .name = "R" + std::to_string(i),
                                 .dialog = "d"});
    }
    const fs::path md = root_ / "1Cv7.MD";
    karvel::testing::WriteMd(md, fixture);
    return md;
  }

  cfb::testing::ScratchDir dir_;
  fs::path root_;
  fs::path log_ = fs::path(dir_.path()) / "calls.log";
};

TEST_F(DurableFlushesTest, EveryLandingIsFlushedBeforeAndItsFolderAfter) {
  const fs::path md = WriteMd(3);
  WriteReports(root_ / "tree/sub", 3);
  ASSERT_EQ(Ertkit("unpack " + Q(root_ / "tree/sub/r0.ert") + " " + Q(root_ / "unpacked")).status,
            0);
  const struct Case {
    const char* name;  // and the way it replaces files
    std::string args;
  } kCases[] = {
      {"export (group commit, a new file and one over the earlier)", "export " + Q(md)},
      {"export again", "export " + Q(md)},
      {"optimize (replace group)", "optimize " + Q(root_ / "tree") + " --backup " + Q(root_ / "b")},
      {"restore (ReplaceFile)", "restore " + Q(root_ / "b") + " " + Q(root_ / "tree")},
      {"optimize once more (the backups' copies)",
       "optimize " + Q(root_ / "tree") + " --backup " + Q(root_ / "b2")},
      {"pack (ReplaceFile)", "pack " + Q(root_ / "unpacked") + " " + Q(root_ / "tree/sub/r1.ert")},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Result run = Logged(c.args);
    ASSERT_EQ(run.status, 0) << run.out;
    const std::vector<Call> calls = ReadCalls(log_);
    size_t landings = 0;
    for (const Call& call : calls) landings += IsLanding(call);
    EXPECT_GT(landings, 0u);
    EXPECT_EQ(UnflushedLandings(calls), std::vector<std::string>());
  }
}

TEST_F(DurableFlushesTest, ANewBackupLogReachesTheDiskWithItsFolder) {
  WriteReports(root_ / "tree", 1);
  const fs::path backups = root_ / "b";
  const Result run = Logged("optimize " + Q(root_ / "tree") + " --backup " + Q(backups));
  ASSERT_EQ(run.status, 0) << run.out;
  const std::vector<Call> calls = ReadCalls(log_);
  const std::string log_file = (backups / "ertkit-backup.log").string();
  size_t first = calls.size();
  for (size_t i = 0; i < calls.size() && first == calls.size(); ++i) {
    if (calls[i].what == "fsync" && calls[i].from == log_file) first = i;
  }
  ASSERT_LT(first, calls.size()) << "the log was never flushed";
  bool folder_after = false;
  for (size_t i = first + 1; i < calls.size(); ++i) {
    folder_after |= calls[i].what == "fsync" && calls[i].from == backups.string();
  }
  EXPECT_TRUE(folder_after);
}

// 20 ms per flush (a slow disk) and few descriptors: the run's open
// temporaries stay within the limit, and every file lands.
TEST_F(DurableFlushesTest, ManyFilesFinishUnderALowDescriptorLimitOnASlowDisk) {
  constexpr int kExported = 1500;
  const fs::path md = WriteMd(kExported);
  const Result exported =
      Shell("ulimit -n 256 && ERT_FLUSH_DELAY_MS=20 LD_PRELOAD=" + Q(kCallLog) + " timeout 120 " +
            kErtkit.string() + " export " + Q(md) + " --json 2>&1");
  EXPECT_EQ(exported.status, 0) << exported.out.substr(0, 2000);
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(root_ / "OutExtForms")) {
    files += entry.path().extension() == ".ert";
  }
  EXPECT_EQ(files, size_t{kExported});

  constexpr int kOptimized = 300;
  WriteReports(root_ / "tree", kOptimized);
  const Result optimized =
      Shell("ulimit -n 128 && ERT_FLUSH_DELAY_MS=20 LD_PRELOAD=" + Q(kCallLog) + " timeout 120 " +
            kErtkit.string() + " optimize " + Q(root_ / "tree") + " 2>&1");
  EXPECT_EQ(optimized.status, 0) << optimized.out.substr(0, 2000);
  EXPECT_EQ(optimized.out.find("пропущен"), std::string::npos) << optimized.out.substr(0, 2000);
  EXPECT_NE(optimized.out.find("оптимизировано " + std::to_string(kOptimized)), std::string::npos)
      << optimized.out.substr(optimized.out.size() > 500 ? optimized.out.size() - 500 : 0);
}

}  // namespace
}  // namespace ertkit
