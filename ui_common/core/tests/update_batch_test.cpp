// The batches a run's thread hands to a window's: one wake-up per batch,
// nothing lost or reordered however fast the run gives.
#include "ui_common/core/update_batch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace {

using ui_common::UpdateBatch;

TEST(UpdateBatchTest, WakesOncePerBatchAndKeepsTheLastStatusAndProgress) {
  int wakes = 0;
  UpdateBatch batch([&] { ++wakes; });
  batch.AppendLine("a");
  batch.SetStatus("first");
  batch.SetProgress(1, 5);
  batch.AppendLine("b");
  batch.SetStatus("second");
  batch.SetProgress(2, 5);
  EXPECT_EQ(wakes, 1);
  UpdateBatch::Taken taken = batch.Take();
  EXPECT_EQ(taken.lines, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(taken.status, "second");
  EXPECT_EQ(taken.progress, std::pair(2, 5));
  // Taken whole: the next take is empty, the next update wakes again.
  taken = batch.Take();
  EXPECT_TRUE(taken.lines.empty());
  EXPECT_FALSE(taken.status);
  EXPECT_FALSE(taken.progress);
  batch.SetStatus("third");
  EXPECT_EQ(wakes, 2);
}

TEST(UpdateBatchTest, AFastRunOnAnotherThreadLosesNoLineAndKeepsTheirOrder) {
  constexpr int kLines = 20000;
  std::mutex mutex;
  std::condition_variable woken;
  int pending_wakes = 0;
  UpdateBatch batch([&] {
    std::lock_guard<std::mutex> lock(mutex);
    ++pending_wakes;
    woken.notify_one();
  });
  std::thread run([&] {
    for (int i = 0; i < kLines; ++i) batch.AppendLine(std::to_string(i));
    batch.SetStatus("done");
  });
  std::vector<std::string> shown;
  bool done = false;
  while (!done) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      woken.wait(lock, [&] { return pending_wakes > 0; });
      // More than one wake-up on its way at a time would flood the window.
      ASSERT_EQ(pending_wakes, 1);
      --pending_wakes;
    }
    UpdateBatch::Taken taken = batch.Take();
    shown.insert(shown.end(), taken.lines.begin(), taken.lines.end());
    done = taken.status == "done";
  }
  run.join();
  ASSERT_EQ(shown.size(), static_cast<size_t>(kLines));
  for (int i = 0; i < kLines; ++i) ASSERT_EQ(shown[i], std::to_string(i));
}

}  // namespace
