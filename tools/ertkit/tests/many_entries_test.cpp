// Files with a very large directory: every command sees every entry, and the
// peak memory of optimize, diff and tree stays within the bound the README
// gives (twice the file and 64 MB), on a file of 200,000 entries (set
// ERT_MANY_ENTRIES for another count: a million is the README's figure).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/support/file_bytes.h"
#include "tests/support/many_entries_file.h"
#include "tests/support/olefile.h"
#include "tests/support/scratch_dir.h"
#include "tools/ertkit/tests/run_ertkit.h"

extern char** environ;

namespace ertkit::testing {
namespace {

namespace fs = std::filesystem;

struct MeasuredRun {
  int status = -1;
  uint64_t peak_bytes = 0;  // the child's peak resident memory
};

// Runs ertkit with the arguments, standard output to `out`, and takes the
// kernel's ru_maxrss of that child alone.
MeasuredRun RunMeasured(const std::vector<std::string>& args, const fs::path& out) {
  std::vector<std::string> words = {kErtkit.string()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  MeasuredRun run;
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status)) {
      run.status = WEXITSTATUS(status);
      run.peak_bytes = static_cast<uint64_t>(usage.ru_maxrss) * 1024;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  return run;
}

uint32_t EntriesForMeasurement() {
  const char* text = std::getenv("ERT_MANY_ENTRIES");
  return text != nullptr ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : 200'000;
}

std::string Line(const std::string& path, const std::string& size) {
  return path + "\tstream\t" + size + "\n";
}

TEST(ManyEntries, EveryCommandSeesEveryEntry) {
  ert_test::ScratchDir dir;
  const fs::path a = dir / "a.ert", b = dir / "b.ert";
  constexpr uint32_t kFillers = 3000;  // a directory of 751 sectors, a FAT of 6
  ert_test::WriteManyEntriesFile(a, kFillers, "old");
  ert_test::WriteManyEntriesFile(b, kFillers, "new");

  // Our reader and olefile both read the hand-made file whole.
  std::string expected = Line("Dialog Stream", "13");
  for (uint32_t i = 0; i < kFillers; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Element %07u", i);
    expected += Line(name, "0");
  }
  expected += Line("Main MetaData Stream", "3");
  const Result tree = ErtkitOut("tree " + Q(a));
  EXPECT_EQ(tree.status, 0);
  EXPECT_EQ(tree.out, expected);
  bool available = false;
  const ert_test::ElementTree by_olefile = ert_test::ReadTreeWithOlefile(a, &available);
  if (available) {
    EXPECT_EQ(by_olefile.size(), kFillers + 2);
  }

  const Result diff = ErtkitOut("diff " + Q(a) + " " + Q(b));
  EXPECT_EQ(diff.status, 1);
  const std::string stream_a = a.string() + "/Main MetaData Stream";
  const std::string stream_b = b.string() + "/Main MetaData Stream";
  EXPECT_EQ(diff.out, "~ Main MetaData Stream\tstream\t3 -> 3\n--- " + stream_a + "\n+++ " +
                          stream_b +
                          "\n@@ -1 +1 @@\n-old\n\\ No newline at end of file\n+new\n"
                          "\\ No newline at end of file\n");

  // The optimizer rewrites a file whose metadata (in sectors of its own)
  // is larger than the built-in one with every entry kept; a dry run, which
  // makes the new file without keeping it, prints the same sizes.
  fs::create_directory(dir / "opt");
  ert_test::WriteManyEntriesFile(dir / "opt/a.ert", kFillers, std::string(6000, 'm'));
  const Result before = ErtkitOut("tree " + Q(dir / "opt/a.ert"));
  EXPECT_EQ(before.out.substr(before.out.rfind("Main")), Line("Main MetaData Stream", "6000"));
  const Result dry_run = Ertkit("optimize " + Q(dir / "opt") + " --dry-run");
  const Result optimize = Ertkit("optimize " + Q(dir / "opt"));
  EXPECT_EQ(optimize.status, 0) << optimize.out;
  const auto log = [](const std::string& out) { return out.substr(0, out.rfind("Обработано")); };
  EXPECT_EQ(log(dry_run.out), log(optimize.out));
  EXPECT_NE(optimize.out.find("/" + std::to_string(fs::file_size(dir / "opt/a.ert")) + " "),
            std::string::npos)
      << optimize.out;
  const Result rewritten = ErtkitOut("tree " + Q(dir / "opt/a.ert"));
  EXPECT_EQ(rewritten.out.substr(0, rewritten.out.rfind("Main MetaData Stream")),
            expected.substr(0, expected.rfind("Main MetaData Stream")));
  EXPECT_EQ(rewritten.out.substr(rewritten.out.rfind("Main")),
            Line("Main MetaData Stream", "1120"));
}

TEST(ManyEntries, PeakMemoryStaysWithinTwiceTheFileAnd64MB) {
  ert_test::ScratchDir dir;
  const uint32_t fillers = EntriesForMeasurement();
  fs::create_directory(dir / "opt");
  const fs::path a = dir / "opt/a.ert", b = dir / "b.ert";
  // Metadata larger than the built-in one: the optimizer rewrites the file.
  std::string metadata(6000, 'm');
  ert_test::WriteManyEntriesFile(a, fillers, metadata);
  metadata[3000] = 'n';
  ert_test::WriteManyEntriesFile(b, fillers, metadata);
  const uint64_t size = fs::file_size(a);
  const uint64_t bound = 2 * size + (uint64_t{64} << 20);
  const fs::path out = dir / "out.txt";

  struct Case {
    std::string what;
    std::vector<std::string> args;
    int status;
  };
  const std::vector<Case> cases = {
      {"tree", {"tree", a.string()}, 0},
      {"diff", {"diff", a.string(), b.string()}, 1},
      {"optimize --dry-run", {"optimize", (dir / "opt").string(), "--dry-run"}, 0},
      {"optimize", {"optimize", (dir / "opt").string()}, 0},
  };
  for (const Case& c : cases) {
    const MeasuredRun run = RunMeasured(c.args, out);
    EXPECT_EQ(run.status, c.status) << c.what;
    EXPECT_LE(run.peak_bytes, bound) << c.what << " on " << fillers << " entries, " << size
                                     << " bytes: " << run.peak_bytes / 1000000 << " MB, "
                                     << run.peak_bytes / fillers << " bytes per entry";
    std::printf("%s: %.0f MB peak, %llu bytes per entry, file %.1f MB\n", c.what.c_str(),
                static_cast<double>(run.peak_bytes) / 1e6,
                static_cast<unsigned long long>(run.peak_bytes / fillers),
                static_cast<double>(size) / 1e6);
  }
}

}  // namespace
}  // namespace ertkit::testing
