/*
 * Queues the call that shows updates, and converts what the batch held from UTF-8 to Qt strings.
 */
#include "ui_common/batched_updates.h"

#include <QMetaObject>

namespace ui_common {

BatchedUpdates::BatchedUpdates(QObject* receiver, std::function<void()> show)
    : batch_([receiver, show = std::move(show)] {
        // Queued even from receiver's own thread, so show runs later, from the event loop; Qt
        // drops it if receiver dies first.
        QMetaObject::invokeMethod(receiver, show, Qt::QueuedConnection);
      }) {}

BatchedUpdates::Taken BatchedUpdates::Take() {
  UpdateBatch::Taken taken = batch_.Take();
  Taken shown;
  for (const std::string& line : taken.lines) shown.lines.append(QString::fromStdString(line));
  if (taken.status) shown.status = QString::fromStdString(*taken.status);
  shown.progress = taken.progress;
  return shown;
}

}  // namespace ui_common
