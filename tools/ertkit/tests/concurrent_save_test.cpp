// Another program saving reports the way editors and 1C's Configurator do
// (a temporary of its own renamed over the name) while `ertkit optimize`
// and `ertkit export` run over them: no save is lost. The saver is a child
// process; each save carries a number, and after a run every file must
// hold the number of its last save, whether as that program left it or as
// the optimizer shrank exactly that save.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "container/cfb/durable.h"
#include "container/cfb/tests/cfb_test_util.h"
#include "exporter/tests/md_fixture.h"
#include "optimizer/tests/fixture/ert_fixture.h"
#include "tools/ertkit/tests/run_ertkit.h"

namespace ertkit {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing::Ertkit;
using testing::kErtkit;
using testing::Q;
using testing::Result;

constexpr int kFiles = 150;
constexpr int kRounds = 5;
// A save's number, in a stream of its own: "#SAVE-" and ten digits.
constexpr std::string_view kMarker = "#SAVE-";
constexpr size_t kDigits = 10;

// What the saver and the test share across the fork.
struct Shared {
  std::atomic<int> stop{0};
  std::atomic<int64_t> last[kFiles];  // the number of each file's last save, 0: none
};

Shared* MapShared() {
  void* memory =
      mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return nullptr;
  auto* shared = new (memory) Shared();
  for (auto& last : shared->last) last = 0;
  return shared;
}

std::string Digits(int64_t number) {
  std::string text = std::to_string(number);
  return std::string(kDigits - text.size(), '0') + text;
}

// A report file's bytes with its save number patched in.
class Report {
 public:
  Report(const ert_test::ElementTree& elements, const fs::path& scratch) {
    ert_test::ElementTree tagged = elements;
    tagged["Save"] = std::string(kMarker) + Digits(0);
    ostrina_test::WriteCompoundFile(scratch, tagged);
    bytes_ = ostrina_test::ReadFileBytes(scratch);
    at_ = bytes_.find(kMarker) + kMarker.size();
    fs::remove(scratch);
  }
  bool ok() const { return at_ >= kMarker.size() && at_ != std::string::npos; }
  std::string With(int64_t number) const {
    std::string bytes = bytes_;
    bytes.replace(at_, kDigits, Digits(number));
    return bytes;
  }

 private:
  std::string bytes_;
  size_t at_ = std::string::npos;
};

// The save number a file holds; -1 for a file without one (exported).
int64_t NumberIn(const fs::path& file) {
  const std::string bytes = ostrina_test::ReadFileBytes(file);
  const size_t at = bytes.find(kMarker);
  if (at == std::string::npos) return -1;
  return std::stoll(bytes.substr(at + kMarker.size(), kDigits));
}

bool HasGroupTemporary(const fs::path& folder) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (cfb::durable::IsTemporaryName(entry.path().filename().string())) return true;
  }
  return false;
}

// Saves each file once, in a shuffled order, one every `pace`, as numbers
// first_number + index; with wait_in, only once a rewrite of ours has begun
// there (so that every save falls inside the run).
pid_t StartSaver(Shared* shared, const std::vector<fs::path>& files, const Report& report,
                 int64_t first_number, std::chrono::microseconds pace, unsigned seed,
                 const fs::path& wait_in = {}) {
  std::vector<int> order(files.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::shuffle(order.begin(), order.end(), std::mt19937(seed));
  const pid_t pid = fork();
  if (pid != 0) return pid;
  const Clock::time_point give_up = Clock::now() + std::chrono::seconds(5);
  while (!wait_in.empty() && !HasGroupTemporary(wait_in) && !shared->stop &&
         Clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  for (const int i : order) {
    if (shared->stop) break;
    std::this_thread::sleep_for(pace);
    const int64_t number = first_number + i;
    const fs::path temp = files[i].parent_path() / (".saver-" + std::to_string(i) + ".tmp");
    ostrina_test::WriteFileBytes(temp, report.With(number));
    if (std::rename(temp.c_str(), files[i].c_str()) != 0) _exit(1);
    shared->last[i] = number;
  }
  _exit(0);
}

bool WaitFor(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

// A save lost: the file holds an older number than its last save's.
struct Tally {
  int saves = 0;
  int lost = 0;
  int kept_by_skip = 0;  // log lines "изменён другой программой во время работы"
};

class ConcurrentSaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kErtkit)) GTEST_SKIP() << kErtkit << " not built";
    shared_ = MapShared();
    ASSERT_NE(shared_, nullptr);
  }
  void TearDown() override {
    if (shared_) munmap(shared_, sizeof(Shared));
  }

  // Runs command while the saver saves; then compares every file.
  Result RunWithSaver(const std::string& command, const std::vector<fs::path>& files,
                      const Report& report, int64_t first_number, std::chrono::microseconds pace,
                      unsigned seed, const fs::path& wait_in, Tally* tally) {
    for (auto& last : shared_->last) last = 0;
    shared_->stop = 0;
    const pid_t saver = StartSaver(shared_, files, report, first_number, pace, seed, wait_in);
    const Result result = Ertkit(command);
    shared_->stop = 1;  // the saves not made by now fall after the run
    EXPECT_TRUE(WaitFor(saver));
    for (size_t i = 0; i < files.size(); ++i) {
      const int64_t last = shared_->last[i];
      if (last == 0) continue;  // not saved during this run
      ++tally->saves;
      const int64_t held = NumberIn(files[i]);
      if (held != last) {
        ++tally->lost;
        ADD_FAILURE() << files[i] << " holds " << held << ", its last save was " << last;
      }
    }
    tally->kept_by_skip += static_cast<int>(Count(result.out, "изменён другой программой"));
    return result;
  }

  Shared* shared_ = nullptr;
  ostrina_test::ScratchDir dir_;
};

std::chrono::microseconds PaceFor(Clock::duration run) {
  const auto each = std::chrono::duration_cast<std::chrono::microseconds>(run) / (3 * kFiles);
  return std::max(each, std::chrono::microseconds(20));
}

TEST_F(ConcurrentSaveTest, OptimizeNeverOverwritesAnotherProgramsSave) {
  const ert_test::ElementTree elements =
      ostrina_test::ErtElements(ostrina_test::kUnboundDialog, ostrina_test::BigMetaData(20000));
  const Report report(elements, dir_.path() / "template.ert");
  ASSERT_TRUE(report.ok());
  const fs::path tree = dir_.path() / "tree";
  std::vector<fs::path> files;
  for (int i = 0; i < kFiles; ++i) {
    files.push_back(tree / ("folder" + std::to_string(i % 3)) / ("r" + std::to_string(i) + ".ert"));
  }
  const auto fresh_tree = [&](int64_t number) {
    for (const fs::path& file : files) {
      fs::create_directories(file.parent_path());
      ostrina_test::WriteFileBytes(file, report.With(number));
    }
  };
  const std::string command = "optimize " + Q(tree);
  fresh_tree(1);
  const Clock::time_point start = Clock::now();
  const Result calibration = Ertkit(command);
  ASSERT_EQ(calibration.status, 0) << calibration.out;
  ASSERT_NE(calibration.out.find("оптимизировано 150"), std::string::npos) << calibration.out;
  const std::chrono::microseconds pace = PaceFor(Clock::now() - start);

  Tally tally;
  int optimized_after_save = 0;
  for (int round = 1; round <= kRounds; ++round) {
    const int64_t base = int64_t{round} * 1000;
    fresh_tree(base);  // never saved over: the optimizer may shrink these freely
    const Result run = RunWithSaver(command, files, report, base + 1, pace, round, {}, &tally);
    // Status 1: files were skipped, each with its line.
    EXPECT_EQ(run.status, Count(run.out, "  пропущен: ") > 0 ? 1 : 0) << run.out;
    for (size_t i = 0; i < files.size(); ++i) {
      if (shared_->last[i] != 0 && fs::file_size(files[i]) < report.With(0).size()) {
        ++optimized_after_save;  // the optimizer read that very save, and shrank it
      }
    }
  }
  std::printf(
      "[concurrent saves] optimize: %d saves, %d lost, %d kept by a skip, %d shrunk "
      "after being read\n",
      tally.saves, tally.lost, tally.kept_by_skip, optimized_after_save);
  EXPECT_EQ(tally.lost, 0);
  EXPECT_GT(tally.saves, 0);
}

TEST_F(ConcurrentSaveTest, ExportNeverOverwritesAFileSavedDuringTheRun) {
  karvel::testing::MdFixture fixture;
  for (int i = 0; i < kFiles; ++i) {
    fixture.entries.push_back({.report = true,
                               .id = std::to_string(i + 1),
                               .name = "R" + std::to_string(i),
                               .dialog = "d"});
  }
  const fs::path md = dir_.path() / "1Cv7.MD";
  karvel::testing::WriteMd(md, fixture);
  const fs::path out = dir_.path() / "OutExtForms";
  std::vector<fs::path> files;
  for (int i = 0; i < kFiles; ++i) files.push_back(out / ("R" + std::to_string(i) + ".ert"));
  const Report report(ostrina_test::ErtElements(ostrina_test::kUnboundDialog, "m"),
                      dir_.path() / "template.ert");
  ASSERT_TRUE(report.ok());
  const std::string command = "export " + Q(md);
  const Clock::time_point start = Clock::now();
  const Result first = Ertkit(command);  // the earlier files
  ASSERT_EQ(first.status, 0) << first.out;
  const std::chrono::microseconds pace = PaceFor(Clock::now() - start);

  Tally tally;
  int stopped = 0;
  for (int round = 1; round <= kRounds; ++round) {
    const Result run =
        RunWithSaver(command, files, report, int64_t{round} * 1000 + 1, pace, round, out, &tally);
    if (run.status != 0) {
      // The run stops at the first such file, naming it and why.
      ++stopped;
      EXPECT_NE(run.out.find("изменён другой программой во время работы"), std::string::npos)
          << run.out;
    }
  }
  std::printf(
      "[concurrent saves] export: %d saves, %d lost, %d runs stopped at a file saved "
      "meanwhile\n",
      tally.saves, tally.lost, stopped);
  EXPECT_EQ(tally.lost, 0);
  EXPECT_GT(tally.saves, 0);
}

}  // namespace
}  // namespace ertkit
