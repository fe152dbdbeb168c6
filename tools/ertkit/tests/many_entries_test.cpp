// Files with a very large directory: every command sees every entry, and the
// peak memory of optimize, diff and tree stays within the bound the README
// gives (twice the file and 64 MB), on a file of 200,000 entries (set
// ERT_MANY_ENTRIES for another count, a million for the README's figures,
// and ERT_MANY_ENTRIES_NAME_UNITS for names longer than 15 units).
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
#include "tests/support/sanitizer.h"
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

uint32_t FromEnvironment(const char* name, uint32_t otherwise) {
  const char* text = std::getenv(name);
  return text != nullptr ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : otherwise;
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

  // Our reader and olefile both read the hand-made file whole, with names
  // of the fillers' shortest and longest lengths (shorter names list first).
  std::string expected;
  for (const uint32_t units : {15u, 31u}) {
    const fs::path file = dir / ("names" + std::to_string(units) + ".ert");
    ert_test::WriteManyEntriesFile(file, kFillers, "old", units);
    std::string fillers;
    for (uint32_t i = 0; i < kFillers; ++i) {
      char digits[16];
      std::snprintf(digits, sizeof digits, "%07u", i);
      fillers += Line("Element " + std::string(units - 15, '-') + digits, "0");
    }
    const std::string metadata = Line("Main MetaData Stream", "3");
    const std::string listing =
        Line("Dialog Stream", "13") + (units < 20 ? fillers + metadata : metadata + fillers);
    const Result tree = ErtkitOut("tree " + Q(file));
    EXPECT_EQ(tree.status, 0);
    EXPECT_EQ(tree.out, listing) << units;
    bool available = false;
    const ert_test::ElementTree by_olefile = ert_test::ReadTreeWithOlefile(file, &available);
    if (available) {
      EXPECT_EQ(by_olefile.size(), kFillers + 2);
    }
    if (units == 15) expected = listing;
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
  if (ert_test::kUnderSanitizer) GTEST_SKIP() << "memory is measured in the normal build";
  ert_test::ScratchDir dir;
  const uint32_t fillers = FromEnvironment("ERT_MANY_ENTRIES", 200'000);
  const uint32_t units = FromEnvironment("ERT_MANY_ENTRIES_NAME_UNITS", 15);
  fs::create_directory(dir / "opt");
  const fs::path a = dir / "opt/a.ert", b = dir / "b.ert";
  // Metadata larger than the built-in one: the optimizer rewrites the file.
  std::string metadata(6000, 'm');
  ert_test::WriteManyEntriesFile(a, fillers, metadata, units);
  metadata[3000] = 'n';
  ert_test::WriteManyEntriesFile(b, fillers, metadata, units);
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
