// What a run on a thread of its own shows, handed to the window's thread in
// batches: the run adds log lines, its last status and its last progress
// under a lock, and the window takes all of them at once whenever it comes
// to it. However fast the run goes, one wake-up at a time is on its way to
// the window (a queued call in Qt, a posted message on Windows), so the
// window keeps painting, resizing and taking the user's stop, and it is
// never more than a moment behind the run. Texts are UTF-8.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ui_common {

class UpdateBatch {
 public:
  struct Taken {
    std::vector<std::string> lines;
    std::optional<std::string> status;            // the last one given, if any
    std::optional<std::pair<int, int>> progress;  // the last one given, if any
  };

  // wake: called on the run's thread when the first update after a take
  // arrives; it makes the window's thread call Take soon.
  explicit UpdateBatch(std::function<void()> wake) : wake_(std::move(wake)) {}

  // From the run's thread.
  void AppendLine(const std::string& line);
  void SetStatus(const std::string& status);
  void SetProgress(int done, int of);

  // On the window's thread: everything given since the last take.
  Taken Take();

 private:
  template <typename Change>
  void Gather(Change change);

  std::function<void()> wake_;
  std::mutex mutex_;
  Taken gathered_;
  bool woken_ = false;  // a wake-up is on its way
};

}  // namespace ui_common
