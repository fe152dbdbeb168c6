/*
 * Drains a queue of storage references on worker threads: Give appends roots, and each worker
 * takes one at a time and drops it. One mutex guards the queue, the count of releases under way
 * and the stop flag. Destruction empties the queue before the threads are joined.
 */
#include "optimizer/core/release_behind.h"

#include <algorithm>

namespace ostrina {

ReleaseBehind::ReleaseBehind(unsigned threads) {
  // At least one worker even for 0, or Wait would never see the queue empty.
  for (unsigned t = 0; t < std::max(threads, 1u); ++t) threads_.emplace_back([this] { Work(); });
}

ReleaseBehind::~ReleaseBehind() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void ReleaseBehind::Give(std::vector<cfb::StoragePtr> roots) {
  if (roots.empty()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (cfb::StoragePtr& root : roots) given_.push_back(std::move(root));
  }
  changed_.notify_all();
}

void ReleaseBehind::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return given_.empty() && releasing_ == 0; });
}

void ReleaseBehind::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !given_.empty(); });
    if (given_.empty()) return;  // stopping, and nothing left
    cfb::StoragePtr root = std::move(given_.front());
    given_.pop_front();
    ++releasing_;
    lock.unlock();
    // Dropped without the lock, so a slow release holds up neither Give nor other workers.
    root.reset();
    lock.lock();
    --releasing_;
    if (given_.empty() && releasing_ == 0) changed_.notify_all();
  }
}

}  // namespace ostrina
