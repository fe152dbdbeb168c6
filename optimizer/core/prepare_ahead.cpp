#include "optimizer/core/prepare_ahead.h"

#include <algorithm>
#include <cstdint>
#include <exception>

namespace ostrina {
namespace {

PreparedFile PrepareCaught(const std::filesystem::path& path, bool dry_run) {
  try {
    return PrepareFile(path, dry_run);
  } catch (const std::exception& error) {
    // Not expected (PrepareFile reports through its outcome), but one file
    // must never stop the run.
    PreparedFile failed;
    failed.outcome.result = FileResult::kSkipped;
    failed.outcome.skip = {SkipCode::kWriteFailed, error.what()};
    return failed;
  }
}

}  // namespace

unsigned PrepareAhead::ThreadsFor(size_t files) {
  // Past a few threads the file system's own locks (on the folder a
  // temporary is created in, on the page cache) take the gain.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return static_cast<unsigned>(std::min<size_t>({cores, 4, std::max<size_t>(files, 1)}));
}

PrepareAhead::PrepareAhead(std::span<const std::filesystem::path> paths, bool dry_run,
                           unsigned threads, size_t ahead)
    : paths_(paths), dry_run_(dry_run), ahead_(std::max<size_t>(ahead, 1)), done_(paths.size()) {
  for (unsigned t = 0; t < std::max(threads, 1u); ++t) workers_.emplace_back([this] { Work(); });
}

PrepareAhead::~PrepareAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  room_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  // Rewrites never taken go with their temporaries; the files stay as they were.
}

void PrepareAhead::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ++idle_workers_;
    room_.wait(lock,
               [this] { return stopping_ || next_ >= paths_.size() || next_ < taken_ + ahead_; });
    --idle_workers_;
    if (stopping_ || next_ >= paths_.size()) return;
    const size_t index = next_++;
    lock.unlock();
    PreparedFile prepared = PrepareCaught(paths_[index], dry_run_);
    lock.lock();
    done_[index] = std::move(prepared);
    if (index == wanted_) ready_.notify_one();
  }
}

PreparedFile PrepareAhead::Take(size_t index) {
  std::unique_lock<std::mutex> lock(mutex_);
  wanted_ = index;
  ready_.wait(lock, [&] { return done_[index].has_value(); });
  wanted_ = SIZE_MAX;
  PreparedFile prepared = std::move(*done_[index]);
  done_[index].reset();
  // Room for one more file ahead, for a worker that waits for it.
  taken_ = index + 1;
  const bool wake = idle_workers_ > 0;
  lock.unlock();
  if (wake) room_.notify_one();
  return prepared;
}

}  // namespace ostrina
