/*
 * Collects a run's updates under one lock and calls the wake-up just for the first update after
 * each take; later ones join the batch already announced.
 */
#include "ui_common/core/update_batch.h"

namespace ui_common {

template <typename Change>
void UpdateBatch::Gather(Change change) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    change(gathered_);
    wake = !woken_;
    woken_ = true;
  }
  // Called with the lock released, so a wake-up that itself calls Take cannot deadlock.
  if (wake) wake_();
}

void UpdateBatch::AppendLine(const std::string& line) {
  Gather([&](Taken& taken) { taken.lines.push_back(line); });
}

void UpdateBatch::SetStatus(const std::string& status) {
  Gather([&](Taken& taken) { taken.status = status; });
}

void UpdateBatch::SetProgress(int done, int of) {
  Gather([&](Taken& taken) { taken.progress = std::pair(done, of); });
}

UpdateBatch::Taken UpdateBatch::Take() {
  std::lock_guard<std::mutex> lock(mutex_);
  Taken taken = std::move(gathered_);
  gathered_ = Taken{};
  woken_ = false;
  return taken;
}

}  // namespace ui_common
