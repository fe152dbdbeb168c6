// `ertkit export` over an earlier export, killed at random moments or out of
// room for its files: each <name>.ert must be its previous file, none (when
// there was none), or the complete new one, never a half-made report.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "exporter/tests/md_fixture.h"

namespace karvel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const fs::path kErtkit = fs::path(ERT_BINARY_DIR) / "tools/ertkit/ertkit";
const fs::path kErtbench = fs::path(ERT_BINARY_DIR) / "bench/ertbench";

// Starts `executable` with its output to /dev/null and TMPDIR set (so that
// its staging folders land where the test looks); file_size_limit > 0 makes
// every write past that size fail as on a full disk.
pid_t Launch(const fs::path& executable, const std::vector<std::string>& args,
             const fs::path& tmpdir, rlim_t file_size_limit = 0,
             const fs::path& errors = "/dev/null", uid_t user = 0) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  std::vector<char*> argv;
  const std::string program = executable.string();
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  ::setenv("TMPDIR", tmpdir.c_str(), 1);
  if (file_size_limit > 0) {
    const rlimit limit = {file_size_limit, file_size_limit};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGXFSZ, SIG_IGN);  // the write then fails with EFBIG instead
  }
  if (user != 0 && (::setgid(user) != 0 || ::setuid(user) != 0)) ::_exit(125);
  if (!::freopen("/dev/null", "w", stdout) || !::freopen(errors.c_str(), "w", stderr)) ::_exit(126);
  ::execv(program.c_str(), argv.data());
  ::_exit(127);
}

// The same for ertkit.
pid_t Start(const std::vector<std::string>& args, const fs::path& tmpdir,
            rlim_t file_size_limit = 0, const fs::path& errors = "/dev/null", uid_t user = 0) {
  return Launch(kErtkit, args, tmpdir, file_size_limit, errors, user);
}

int Wait(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

using Files = std::map<fs::path, std::string>;

Files ReadFolder(const fs::path& folder) {
  Files files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file()) files[entry.path()] = testing::ReadFileBytes(entry.path());
  }
  return files;
}

// Puts the folder back to `files`, removing whatever else is there (the
// temporaries a killed run left); gives how many of those there were.
int Restore(const fs::path& folder, const Files& files) {
  int extra = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (!files.count(entry.path())) {
      fs::remove(entry.path());
      ++extra;
    }
  }
  for (const auto& [file, bytes] : files) testing::WriteFileBytes(file, bytes);
  return extra;
}

// Checks every report file of the folder against the previous and the new
// export; gives how many are new.
int CheckEachFile(const fs::path& folder, const Files& previous, const Files& complete,
                  const std::string& when) {
  int fresh = 0;
  for (const auto& [file, bytes] : complete) {
    if (!fs::exists(file)) {
      EXPECT_FALSE(previous.count(file)) << file << " vanished " << when;
      continue;
    }
    const std::string now = testing::ReadFileBytes(file);
    const auto old = previous.find(file);
    if (old != previous.end() && now == old->second) continue;
    EXPECT_TRUE(now == bytes) << file << " is neither its previous nor the complete new file "
                              << when << " (" << now.size() << " bytes)";
    ++fresh;
  }
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == ".ert") {
      EXPECT_TRUE(complete.count(entry.path())) << entry.path() << " appeared " << when;
    }
  }
  return fresh;
}

// A configuration whose export takes long enough to be hit: many entries,
// a large metadata stream for the bound ones, pictures.
struct Configuration {
  Configuration() {
    fs::create_directories(tmp);
    const pid_t gen = Launch(kErtbench,
                             {"gen", "md", md.string(), "--reports", "80", "--processings", "20",
                              "--pictures", "30", "--meta-size", "600000", "--seed", "11"},
                             tmp);
    EXPECT_EQ(Wait(gen), 0);
    // The previous export: without pictures, and lacking a few files.
    EXPECT_EQ(Wait(Start({"export", md.string(), "--out", out.string()}, tmp)), 0);
    previous = ReadFolder(out);
    int dropped = 0;
    for (auto it = previous.begin(); it != previous.end();) {
      it = ++dropped % 7 == 0 ? (fs::remove(it->first), previous.erase(it)) : std::next(it);
    }
    // The complete new one, with pictures.
    fs::remove_all(out);
    EXPECT_EQ(Wait(Start(NewExport(), tmp)), 0);
    complete = ReadFolder(out);
    fs::remove_all(out);
    fs::create_directories(out);
  }
  std::vector<std::string> NewExport() const {
    return {"export", md.string(), "--out", out.string(), "--pictures"};
  }

  testing::TempDir dir;
  fs::path md = dir.path() / "1Cv7.MD";
  fs::path out = dir.path() / "OutExtForms";
  fs::path tmp = dir.path() / "tmp";
  Files previous, complete;
};

TEST(ExportCrashSafetyTest, KilledExportsLeaveEachFilePreviousNoneOrComplete) {
  ASSERT_TRUE(fs::exists(kErtkit)) << kErtkit << " is not built (a dependency of this test)";
  unsigned seed = std::random_device{}();
  if (const char* fixed = std::getenv("ERT_KILL_SEED")) seed = std::strtoul(fixed, nullptr, 10);
  SCOPED_TRACE("ERT_KILL_SEED=" + std::to_string(seed));
  std::mt19937 random(seed);
  Configuration config;
  ASSERT_FALSE(config.complete.empty());

  Restore(config.out, config.previous);
  const auto start = Clock::now();
  ASSERT_EQ(Wait(Start(config.NewExport(), config.tmp)), 0);
  const auto full_run = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
  EXPECT_TRUE(ReadFolder(config.out) == config.complete);

  // A round counts as hit midway when the kill left files put in place and
  // files still to come, or finished files not yet put in place.
  int rounds_midway = 0, leftovers = 0, round = 0;
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  for (; round < 60 && Clock::now() < deadline; ++round) {
    Restore(config.out, config.previous);
    const pid_t pid = Start(config.NewExport(), config.tmp);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(
        std::uniform_int_distribution<int64_t>(0, full_run.count())(random)));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    const int fresh = CheckEachFile(config.out, config.previous, config.complete,
                                    "after a kill in round " + std::to_string(round));
    if (::testing::Test::HasFailure()) break;
    int pending = 0;
    for (const auto& entry : fs::directory_iterator(config.out)) {
      pending += entry.path().extension() != ".ert";
    }
    leftovers += pending;
    rounds_midway += (fresh > 0 && fresh < static_cast<int>(config.complete.size())) || pending > 0;
  }
  RecordProperty("rounds", round);
  RecordProperty("rounds_killed_midway", rounds_midway);
  RecordProperty("leftover_temporary_files", leftovers);
  EXPECT_GT(rounds_midway, 0) << "no kill landed in the middle of a run (" << round
                              << " rounds, a full run takes " << full_run.count() << " us)";

  // The next run removes what the killed ones left: their temporaries in
  // the export folder, their staging folders.
  ASSERT_EQ(Wait(Start(config.NewExport(), config.tmp)), 0);
  EXPECT_TRUE(fs::is_empty(config.tmp));
  EXPECT_TRUE(ReadFolder(config.out) == config.complete);
  for (const auto& entry : fs::directory_iterator(config.out)) {
    EXPECT_EQ(entry.path().extension(), ".ert") << entry.path();
  }
}

// Out of room: the run stops at the first file that does not fit, naming it;
// every file is still its previous one, none, or complete.
TEST(ExportCrashSafetyTest, FullDiskLeavesEachFilePreviousNoneOrComplete) {
  ASSERT_TRUE(fs::exists(kErtkit)) << kErtkit << " is not built (a dependency of this test)";
  Configuration config;
  uint64_t largest = 0, smallest = UINT64_MAX;
  for (const auto& [file, bytes] : config.complete) {
    largest = std::max<uint64_t>(largest, bytes.size());
    smallest = std::min<uint64_t>(smallest, bytes.size());
  }
  ASSERT_LT(smallest, largest);
  for (const rlim_t room : {static_cast<rlim_t>(smallest / 2), static_cast<rlim_t>(largest - 1)}) {
    SCOPED_TRACE(room);
    Restore(config.out, config.previous);
    EXPECT_NE(Wait(Start(config.NewExport(), config.tmp, room)), 0);
    CheckEachFile(config.out, config.previous, config.complete, "after a full disk");
    // A failed write leaves no temporary behind.
    for (const auto& entry : fs::directory_iterator(config.out)) {
      EXPECT_EQ(entry.path().extension(), ".ert") << entry.path();
    }
  }
}

// Two exports of one configuration at once, into one folder: both succeed,
// and every file is complete.
TEST(ExportCrashSafetyTest, TwoExportsAtOnceDoNotDisturbEachOther) {
  ASSERT_TRUE(fs::exists(kErtkit)) << kErtkit << " is not built (a dependency of this test)";
  Configuration config;
  for (int round = 0; round < 3; ++round) {
    const pid_t first = Start(config.NewExport(), config.tmp);
    const pid_t second = Start(config.NewExport(), config.tmp);
    EXPECT_EQ(Wait(first), 0);
    EXPECT_EQ(Wait(second), 0);
    EXPECT_TRUE(ReadFolder(config.out) == config.complete) << "round " << round;
    EXPECT_TRUE(fs::is_empty(config.tmp));
  }
}

// An OutExtForms that the user may not create: the message says so, not
// that the folder does not exist. Runs as the unprivileged user nobody, so
// it needs root to start (as in CI); the bits alone decide for root.
TEST(ExportCrashSafetyTest, ExportFolderWithoutPermissionSaysWhy) {
  ASSERT_TRUE(fs::exists(kErtkit)) << kErtkit << " is not built (a dependency of this test)";
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  constexpr uid_t kNobody = 65534;
  testing::TempDir dir;
  const fs::path base = dir.path() / "base";
  const fs::path tmp = dir.path() / "tmp";
  fs::create_directories(base);
  fs::create_directories(tmp);
  fs::permissions(dir.path(), fs::perms::all);
  fs::permissions(tmp, fs::perms::all);
  testing::MdFixture fixture;
  fixture.entries = {{.report = true, .id = "1", .name = "R", .dialog = "d"}};
  testing::WriteMd(base / "1Cv7.MD", fixture);
  fs::permissions(base / "1Cv7.MD", static_cast<fs::perms>(0644));
  fs::permissions(base, static_cast<fs::perms>(0555));  // nobody may not create OutExtForms
  const fs::path errors = dir.path() / "errors.txt";
  EXPECT_NE(Wait(Start({"export", (base / "1Cv7.MD").string()}, tmp, 0, errors, kNobody)), 0);
  const std::string message = testing::ReadFileBytes(errors);
  EXPECT_NE(message.find("OutExtForms не создана: нет прав на создание папки"), std::string::npos)
      << message;
  EXPECT_NE(message.find((base / "OutExtForms" / "R.ert").string()), std::string::npos) << message;
  fs::permissions(base, fs::perms::owner_all);
}

}  // namespace
}  // namespace karvel
