// The run prepares files on several threads and puts them in place in
// batches: what the user sees and what the files hold must be exactly what a
// run handling one file after the other gives, and a batch that fails to land
// must not leave a file logged that is not in place.
#include "optimizer/core/batched_run.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "container/minimal_metadata.h"
#include "optimizer/core/optimize_file.h"
#include "optimizer/core/run.h"
#include "optimizer/core/show_file.h"
#include "optimizer/tests/fixture/ert_fixture.h"

namespace ostrina {
namespace {

using ::ostrina_test::BigMetaData;
using ::ostrina_test::ErtElements;
using ::ostrina_test::kBoundDialog;
using ::ostrina_test::kUnboundDialog;
using ::ostrina_test::Optimized;
using ::ostrina_test::ReadCompoundFile;
using ::ostrina_test::ReadFileBytes;
using ::ostrina_test::ScratchDir;
using ::ostrina_test::WriteCompoundFile;
using ::ostrina_test::WriteFileBytes;
using ::testing::ElementsAre;
using ::testing::StartsWith;
namespace fs = std::filesystem;

// Every call of the view in order, with the folder cut off the paths, so
// that runs over two copies of a tree compare.
class EventView : public RunView {
 public:
  explicit EventView(std::string folder) : folder_(std::move(folder)) {}
  void ShowStatus(const std::string& text) override { events.push_back("status " + Cut(text)); }
  void AppendLogLine(const std::string& line) override { events.push_back("line " + Cut(line)); }
  void FileStarted(int number, int found, const fs::path& path) override {
    events.push_back("started " + std::to_string(number) + "/" + std::to_string(found) + " " +
                     Cut(path.native()));
  }
  void FileDone(const fs::path& path, const FileOutcome& outcome) override {
    events.push_back("done " + Cut(path.native()) + " " +
                     std::to_string(static_cast<int>(outcome.result)));
  }
  void ShowProgress(int handled, int found) override {
    events.push_back("progress " + std::to_string(handled) + "/" + std::to_string(found));
  }
  bool TakesBatches() const override { return batches; }
  bool batches = true;
  std::vector<std::string> events;

 private:
  std::string Cut(const std::string& text) const {
    return text.starts_with(folder_) ? text.substr(folder_.size()) : text;
  }
  std::string folder_;
};

// What a run that opens, decides and rewrites one file after the other
// shows: each file's status, start, end, line and progress; then the summary.
std::vector<std::string> OneFileAtATime(const std::string& folder) {
  EventView view(folder);
  view.batches = false;
  RunOptimization(folder, view);
  return view.events;
}

// Every file's bytes by its path below root.
std::map<std::string, std::string> Contents(const fs::path& root) {
  std::map<std::string, std::string> contents;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_symlink()) {
      contents[fs::relative(entry.path(), root).string()] =
          "-> " + fs::read_symlink(entry).string();
    } else if (entry.is_regular_file()) {
      contents[fs::relative(entry.path(), root).string()] = ReadFileBytes(entry.path());
    }
  }
  return contents;
}

// Runs the batched run on one copy of the tree that make() writes and the
// one-at-a-time run on another: the same events and the same files.
void ExpectSameAsOneFileAtATime(const std::function<void(const fs::path&)>& make) {
  ScratchDir dir;
  const fs::path batched = dir.path() / "batched";
  const fs::path single = dir.path() / "single";
  make(batched);
  make(single);
  EventView view(batched.string() + "/");
  const RunCounts counts = RunOptimization(batched.string() + "/", view);
  EXPECT_EQ(view.events, OneFileAtATime(single.string() + "/"));
  EXPECT_EQ(Contents(batched), Contents(single));
  EXPECT_GT(counts.shrunk, 0);
}

// Files of every kind in three folders, more than a batch of each.
void MixedTree(const fs::path& root) {
  for (int i = 0; i < 150; ++i) {
    const fs::path file =
        root / ("folder" + std::to_string(i % 3)) / ("r" + std::to_string(1000 + i) + ".ert");
    fs::create_directories(file.parent_path());
    switch (i % 6) {
      case 0:
        WriteCompoundFile(file, ErtElements(kBoundDialog, BigMetaData(5000)));
        break;
      case 1:
        WriteFileBytes(file, "not a compound file");
        break;
      case 2:
        WriteCompoundFile(file,
                          ErtElements(kUnboundDialog, std::string(container::MinimalMetaData())));
        break;
      case 3:  // a metadata stream smaller than the built-in one: left as it was
        WriteCompoundFile(file, ErtElements(kUnboundDialog, "x"));
        break;
      default:
        WriteCompoundFile(file, ErtElements(kUnboundDialog, BigMetaData(3000 + 517 * i)));
        break;
    }
  }
}

TEST(BatchedRunTest, ShowsAndWritesWhatAOneFileAtATimeRunDoes) {
  ExpectSameAsOneFileAtATime(MixedTree);
}

TEST(BatchedRunTest, LinkedFilesAreHandledAsOneAtATime) {
  // A link right before its target, one right after it, and a target named
  // by two links far apart, among other files prepared side by side.
  ExpectSameAsOneFileAtATime([](const fs::path& root) {
    MixedTree(root);
    for (const char* target : {"c-target.ert", "d-target.ert", "f-target.ert"}) {
      WriteCompoundFile(root / target, ErtElements(kUnboundDialog, BigMetaData(40000)));
    }
    fs::create_symlink("c-target.ert", root / "b-link.ert");
    fs::create_symlink("d-target.ert", root / "e-link.ert");
    fs::create_symlink("../f-target.ert", root / "folder1" / "r1010.ert.link.ert");
    fs::create_symlink("f-target.ert", root / "z-link.ert");
  });
}

// A stop takes effect after the batches on their way: every file shown is
// in place, every other one as it was, and the summary counts the shown ones.
TEST(BatchedRunTest, StopLeavesTheFilesNotShownAsTheyWere) {
  ScratchDir dir;
  const auto elements = ErtElements(kUnboundDialog, BigMetaData(20000));
  for (int i = 0; i < 120; ++i)
    WriteCompoundFile(dir.path() / ("r" + std::to_string(100 + i) + ".ert"), elements);
  const std::string original = ReadFileBytes(dir.path() / "r100.ert");
  struct StoppingView : EventView {
    using EventView::EventView;
    bool StopRequested() override { return !events.empty(); }  // as soon as anything shows
  } view(dir.folder());
  RunOptimization(dir.folder(), view);
  int shown = 0;
  for (const std::string& event : view.events) shown += event.starts_with("line ");
  ASSERT_LT(shown, 120);
  EXPECT_EQ(view.events.back(), "status Остановлено: обработано " + std::to_string(shown) +
                                    " из 120 файлов, оптимизировано " + std::to_string(shown) +
                                    "  ");
  for (int i = 0; i < 120; ++i) {
    const fs::path file = dir.path() / ("r" + std::to_string(100 + i) + ".ert");
    if (i < shown) {
      EXPECT_EQ(ReadCompoundFile(file), Optimized(elements)) << i;
    } else {
      EXPECT_EQ(ReadFileBytes(file), original) << i;
    }
  }
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    EXPECT_THAT(entry.path().filename().string(), ::testing::Not(StartsWith(".cfb-")));
  }
}

// A killed run leaves its batch's temporaries behind; the next real run
// removes them, never those a live run holds, and a dry run touches none.
TEST(BatchedRunTest, TemporariesOfAKilledRunGoAtTheNextRun) {
  ScratchDir dir;
  fs::create_directories(dir.path() / "sub");
  WriteCompoundFile(dir.path() / "sub/a.ert", ErtElements(kUnboundDialog, BigMetaData(9000)));
  const fs::path dead = dir.path() / "sub/.cfb-group-dead01.tmp";
  const fs::path live = dir.path() / "sub/.cfb-group-live01.tmp";
  WriteFileBytes(dead, "half written");
  WriteFileBytes(live, "being written");
  const int held = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);  // its writer still runs
  for (const bool dry_run : {true, false}) {
    EventView view(dir.folder());
    RunOptimization(dir.folder(), view, dry_run);
    EXPECT_EQ(fs::exists(dead), dry_run) << dry_run;
    EXPECT_TRUE(fs::exists(live)) << dry_run;
  }
  ::close(held);
}

// Files of a batch whose rename fails: the one that failed is skipped with
// its reason, the ones before it are in place, the ones after it are done
// again one by one.
TEST(LandBatchTest, FailedRenameSkipsThatFileAndRedoesTheLaterOnes) {
  ScratchDir dir;
  const auto elements = ErtElements(kUnboundDialog, BigMetaData(20000));
  std::vector<std::string> paths;
  for (const char* name : {"a.ert", "b.ert", "c.ert"}) {
    WriteCompoundFile(dir.path() / name, elements);
    paths.push_back(dir.folder() + name);
  }
  std::vector<PreparedFile> prepared;
  for (const std::string& path : paths) prepared.push_back(PrepareFile(path, false));
  // b.ert becomes a folder: its new content cannot be renamed over it.
  fs::remove(dir.path() / "b.ert");
  fs::create_directory(dir.path() / "b.ert");

  EventView view(dir.folder());
  RunCounts counts;
  {
    ReleaseBehind releaser(1);
    std::vector<BatchedFile> batch;
    for (size_t i = 0; i < paths.size(); ++i)
      batch.push_back({paths[i], std::move(prepared[i]), {}});
    LandBatch(batch, /*dry_run=*/false, releaser);
    for (size_t i = 0; i < batch.size(); ++i) {
      EndFile(view, batch[i].path, static_cast<int>(i + 1), 3, batch[i].file.outcome, counts);
    }
  }
  std::vector<std::string> lines;
  for (const std::string& event : view.events) {
    if (event.starts_with("line ")) lines.push_back(event);
  }
  EXPECT_THAT(lines, ElementsAre(StartsWith("line a.ert  "), StartsWith("line b.ert  пропущен: "),
                                 StartsWith("line c.ert  ")));
  EXPECT_EQ(counts.shrunk, 2);
  EXPECT_EQ(counts.skipped, 1);
  EXPECT_EQ(ReadCompoundFile(dir.path() / "a.ert"), Optimized(elements));
  EXPECT_EQ(ReadCompoundFile(dir.path() / "c.ert"), Optimized(elements));
  EXPECT_TRUE(fs::is_empty(dir.path() / "b.ert"));
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    EXPECT_THAT(entry.path().filename().string(), ::testing::Not(StartsWith(".cfb-")));
  }
}

}  // namespace
}  // namespace ostrina
