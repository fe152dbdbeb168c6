// Killing `ertkit optimize` at random moments: every file must stay either
// its original bytes or a complete optimized file, never a mix.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <thread>

#include "optimizer/tests/fixture/ert_fixture.h"

// POSIX leaves this declaration to the program; it is handed to posix_spawn so that the child gets
// the test's environment.
extern char** environ;

namespace ostrina {
namespace {

using ::ostrina_test::BigMetaData;
using ::ostrina_test::ElementTree;
using ::ostrina_test::ErtElements;
using ::ostrina_test::Optimized;
using ::ostrina_test::ReadCompoundFile;
using ::ostrina_test::ReadFileBytes;
using ::ostrina_test::ScratchDir;
using ::ostrina_test::WriteCompoundFile;
using ::ostrina_test::WriteFileBytes;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const fs::path kErtkit = fs::path(ERT_BINARY_DIR) / "tools/ertkit/ertkit";

// What a file held before any run: bytes to restore and compare it exactly, elements to derive its
// expected optimized tree. A bound file must keep its bytes in every round.
struct Original {
  std::string bytes;
  ElementTree elements;
  bool bound = false;
};

// Starts ertkit without waiting and gives its pid, or -1 if it could not be spawned. The caller
// must reap the child with waitpid.
pid_t StartOptimize(const fs::path& folder) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only descriptor 1 is redirected, so the child's error output still reaches the test's log.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const std::string program = kErtkit.string();
  const std::string dir = folder.string();
  // argv wants non-const pointers, which point into program and dir; both strings must live until
  // posix_spawn returns.
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("optimize"),
                  const_cast<char*>(dir.c_str()), nullptr};
  pid_t pid = -1;
  const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -1;
}

// Puts every file back to its original bytes and removes anything else (a
// temporary file that a killed rewrite left behind); gives how many of
// those there were.
int Restore(const fs::path& root, const std::map<fs::path, Original>& originals) {
  // Collected first and removed afterwards, because the iterator gives no promise about entries
  // deleted while it walks.
  std::vector<fs::path> extra;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file() && !originals.count(entry.path())) extra.push_back(entry.path());
  }
  for (const fs::path& file : extra) fs::remove(file);
  for (const auto& [file, original] : originals) WriteFileBytes(file, original.bytes);
  return static_cast<int>(extra.size());
}

TEST(CrashSafetyTest, KilledRunsLeaveEachFileOriginalOrFullyOptimized) {
  ASSERT_TRUE(fs::exists(kErtkit)) << kErtkit << " is not built (a dependency of this test)";
  unsigned seed = std::random_device{}();
  // A fixed seed repeats the sequence of delays, not the exact point a kill hits, which still
  // depends on scheduling.
  if (const char* fixed = std::getenv("ERT_KILL_SEED")) seed = std::strtoul(fixed, nullptr, 10);
  SCOPED_TRACE("ERT_KILL_SEED=" + std::to_string(seed));
  std::mt19937 random(seed);

  // 48 files in three levels, every fourth bound, metadata streams of 4 KB to
  // 200 KB so that the rewrites take long enough to be hit.
  ScratchDir dir;
  std::map<fs::path, Original> originals;
  for (int i = 0; i < 48; ++i) {
    // An empty middle part adds no folder: i = 0 gives level0/report0.ert, i = 1 gives
    // level1/deeper/report1.ert. Restore looks these paths up as the directory iterator spells
    // them.
    const fs::path file = dir.path() / ("level" + std::to_string(i % 3)) / (i % 2 ? "deeper" : "") /
                          ("report" + std::to_string(i) + ".ert");
    fs::create_directories(file.parent_path());
    Original& original = originals[file];
    original.bound = i % 4 == 0;
    // The product peaks at 47 * 4177 = 196319, so the modulo never wraps here and the sizes run
    // from 4096 to 200415 bytes.
    original.elements =
        ErtElements(original.bound ? ostrina_test::kBoundDialog : ostrina_test::kUnboundDialog,
                    BigMetaData(4096 + (i * 4177) % 200000));
    WriteCompoundFile(file, original.elements);
    original.bytes = ReadFileBytes(file);
  }

  // One full run gives the time span in which to kill.
  const auto start = Clock::now();
  const pid_t first = StartOptimize(dir.path());
  ASSERT_GT(first, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(first, &status, 0), first);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const auto full_run = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
  // Proves that an undisturbed run gives the expected trees, so a mismatch in the rounds below
  // comes from the kill.
  for (const auto& [file, original] : originals) {
    EXPECT_EQ(ReadCompoundFile(file),
              original.bound ? original.elements : Optimized(original.elements))
        << file;
  }

  int rounds_with_both = 0, leftovers = 0;
  const auto deadline = Clock::now() + std::chrono::seconds(25);
  int round = 0;
  for (; round < 60 && Clock::now() < deadline; ++round) {
    // Each round must start from the originals; the first call undoes the full run above.
    leftovers += Restore(dir.path(), originals);
    const pid_t pid = StartOptimize(dir.path());
    ASSERT_GT(pid, 0);
    // SIGKILL cannot be caught, so the child gets no chance to clean up. If it has already ended,
    // the kill does nothing, as its pid stays reserved until waitpid. That wait also ensures that
    // nothing is writing when the files are read.
    std::this_thread::sleep_for(std::chrono::microseconds(
        std::uniform_int_distribution<int64_t>(0, full_run.count())(random)));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    int unchanged = 0, optimized = 0;
    for (const auto& [file, original] : originals) {
      const std::string bytes = ReadFileBytes(file);
      if (bytes == original.bytes) {
        // Bound files are unchanged in any case, so only unbound ones tell how far the run came.
        unchanged += !original.bound;
        continue;
      }
      ASSERT_FALSE(original.bound) << file << ": a bound file changed in round " << round;
      ASSERT_EQ(ReadCompoundFile(file), Optimized(original.elements))
          << file << " is neither its original nor a complete optimized file, round " << round;
      ++optimized;
    }
    // Both kinds in one round show that the kill fell between the first and the last rewrite.
    if (unchanged > 0 && optimized > 0) ++rounds_with_both;
  }
  RecordProperty("rounds", round);
  RecordProperty("rounds_killed_midway", rounds_with_both);
  // Counts what the last round left, which no later round would pick up.
  RecordProperty("leftover_temporary_files", leftovers + Restore(dir.path(), originals));
  // Without this the test would pass even if every kill came before the first rewrite or after the
  // last one.
  EXPECT_GT(rounds_with_both, 0) << "no kill landed in the middle of a run (" << round
                                 << " rounds, a full run takes " << full_run.count() << " us)";
}

}  // namespace
}  // namespace ostrina
