#include "ui_common/batched_updates.h"

#include <QMetaObject>

namespace ui_common {

template <typename Change>
void BatchedUpdates::Gather(Change change) {
  bool post = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    change(gathered_);
    post = !posted_;
    posted_ = true;
  }
  if (post) QMetaObject::invokeMethod(receiver_, show_, Qt::QueuedConnection);
}

void BatchedUpdates::AppendLine(const QString& line) {
  Gather([&](Taken& taken) { taken.lines.append(line); });
}

void BatchedUpdates::SetStatus(const QString& status) {
  Gather([&](Taken& taken) { taken.status = status; });
}

void BatchedUpdates::SetProgress(int done, int of) {
  Gather([&](Taken& taken) { taken.progress = std::pair(done, of); });
}

BatchedUpdates::Taken BatchedUpdates::Take() {
  std::lock_guard<std::mutex> lock(mutex_);
  Taken taken = std::move(gathered_);
  gathered_ = Taken{};
  posted_ = false;
  return taken;
}

}  // namespace ui_common
