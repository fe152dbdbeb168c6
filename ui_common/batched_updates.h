// The Qt windows' side of ui_common::UpdateBatch (ui_common/core): the run's
// thread gives its log lines, last status and last progress to Batch(), and
// one queued call at a time makes the window's thread take them all.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>

#include "ui_common/core/update_batch.h"

namespace ui_common {

class BatchedUpdates {
 public:
  struct Taken {
    QStringList lines;
    std::optional<QString> status;                // the last one given, if any
    std::optional<std::pair<int, int>> progress;  // the last one given, if any
  };

  // show: run on receiver's thread to take the updates (a queued call).
  BatchedUpdates(QObject* receiver, std::function<void()> show);

  // What the run's thread gives to (the cores' window views take it).
  UpdateBatch& Batch() { return batch_; }

  // From the run's thread.
  void AppendLine(const QString& line) { batch_.AppendLine(line.toStdString()); }
  void SetStatus(const QString& status) { batch_.SetStatus(status.toStdString()); }
  void SetProgress(int done, int of) { batch_.SetProgress(done, of); }

  // On the window's thread: everything given since the last take.
  Taken Take();

 private:
  UpdateBatch batch_;
};

}  // namespace ui_common
