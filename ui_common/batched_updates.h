// What a run on a thread of its own shows, handed to the window's thread in
// batches: the run adds log lines, its last status and its last progress
// under a lock, and the window takes all of them at once whenever it comes
// to it. However fast the run goes, one call at a time is on its way to the
// window, so the window keeps painting, resizing and taking the user's stop,
// and it is never more than a moment behind the run.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace ui_common {

class BatchedUpdates {
 public:
  struct Taken {
    QStringList lines;
    std::optional<QString> status;                // the last one given, if any
    std::optional<std::pair<int, int>> progress;  // the last one given, if any
  };

  // show: run on receiver's thread to take the updates (a queued call).
  BatchedUpdates(QObject* receiver, std::function<void()> show)
      : receiver_(receiver), show_(std::move(show)) {}

  // From the run's thread.
  void AppendLine(const QString& line);
  void SetStatus(const QString& status);
  void SetProgress(int done, int of);

  // On the window's thread: everything given since the last take.
  Taken Take();

 private:
  template <typename Change>
  void Gather(Change change);

  QObject* receiver_;
  std::function<void()> show_;
  std::mutex mutex_;
  Taken gathered_;
  bool posted_ = false;  // a call to show_ is on its way
};

}  // namespace ui_common
