// PrepareFile for every file of a run on a few worker threads, a bounded
// number of files ahead of the run, which takes the results in list order.
// Opening, testing and writing the new content of different files overlap;
// what the user sees still comes one file after the other.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "optimizer/core/optimize_file.h"

namespace ostrina {

class PrepareAhead {
 public:
  // At most `ahead` files are prepared and not yet taken (each holds its
  // file open and, for a rewrite, its temporary).
  PrepareAhead(std::span<const std::filesystem::path> paths, bool dry_run, unsigned threads,
               size_t ahead);
  // Files not yet started are left alone; those started are finished and
  // dropped (their temporaries removed).
  ~PrepareAhead();
  PrepareAhead(const PrepareAhead&) = delete;
  PrepareAhead& operator=(const PrepareAhead&) = delete;

  // The prepared file of paths[index], waiting for it. Called for 0, 1, 2...
  // in that order.
  PreparedFile Take(size_t index);

  // Worker threads for this many files on this machine.
  static unsigned ThreadsFor(size_t files);

 private:
  void Work();

  const std::span<const std::filesystem::path> paths_;
  const bool dry_run_;
  const size_t ahead_;
  std::mutex mutex_;
  std::condition_variable room_;   // workers wait for room ahead
  std::condition_variable ready_;  // Take waits for its file
  size_t wanted_ = SIZE_MAX;       // the file Take waits for
  std::vector<std::optional<PreparedFile>> done_;
  size_t next_ = 0;   // the next file a worker starts
  size_t taken_ = 0;  // files taken so far
  size_t idle_workers_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace ostrina
