// Putting the prepared rewrites of a run in place, in batches, and showing
// every file once its batch has landed.
//
// A batch's rewrites are flushed to the disk together, renamed over their
// files in list order and their folders flushed (cfb::os::ReplaceGroup), on a
// thread of its own while the next batch fills. Only then is each file of the
// batch shown, in list order and as it would have been shown on its own: its
// status, then its line. So no file is logged as shrunk before its new
// content is on the disk under its name, the user sees exactly the sequence
// of a one-file-at-a-time run, and a run that is killed leaves every file its
// old or its complete new version (a batch's temporaries may stay behind).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "optimizer/core/optimize_file.h"
#include "optimizer/core/release_behind.h"
#include "optimizer/core/run.h"

namespace ostrina {

class Landing {
 public:
  // found: the files of the run, for the view's numbers.
  Landing(RunView& view, RunCounts& counts, bool dry_run, int found);
  // Rewrites not yet landed are dropped: their files stay as they were.
  ~Landing();
  Landing(const Landing&) = delete;
  Landing& operator=(const Landing&) = delete;

  // Takes the next file of the list; shows the batches landed meanwhile.
  void Add(std::filesystem::path path, PreparedFile prepared);
  // Lands everything taken and shows it.
  void Finish();
  // Drops the files taken that are not yet on their way: they stay as they
  // were and are not shown (a stop).
  void DropWaiting() { filling_.reset(); }
  // Files shown so far.
  int handled() const { return handled_; }

  // Each file on its way holds two descriptors (its open root and its
  // temporary) until it has landed: for a budget of temporaries
  // (cfb::durable::OpenFileBudget), the files prepared ahead of the landing
  // and the rewrites of one batch, so that all of them together (ahead, the
  // batch filling and those in flight) stay within it.
  static size_t FilesAheadFor(size_t budget);
  static size_t RewritesPerBatchFor(size_t budget);

 private:
  struct Waiting {
    std::filesystem::path path;
    PreparedFile file;
    std::filesystem::path target;  // of the rewrite, when there is one
  };
  struct Batch {
    cfb::os::ReplaceGroup group;
    std::vector<Waiting> files;
    std::chrono::steady_clock::time_point first;
  };

  void Send();
  void ShowLanded(bool wait_for_all);
  void Show(const std::filesystem::path& path, const FileOutcome& outcome);
  void LandOnThread();
  void LandBatch(Batch& batch);

  RunView& view_;
  RunCounts& counts_;
  const bool dry_run_;
  const int found_;
  int handled_ = 0;
  std::unique_ptr<Batch> filling_;
  const size_t max_rewrites_;  // in one batch
  size_t batch_rewrites_ = 1;  // that send the filling batch

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<Batch>> sent_;    // for the landing thread, in order
  std::deque<std::unique_ptr<Batch>> landed_;  // to be shown, in order
  size_t in_flight_ = 0;                       // sent and not yet shown
  bool stopping_ = false;
  ReleaseBehind releaser_;
  std::thread lander_;
};

}  // namespace ostrina
