/*
 * Carries the export's calls towards the window: marks are read under a lock, texts and progress
 * go into the shared batch, and only the hook runs on the window's thread.
 */
#include "exporter/ui/export_worker_view.h"

#include <QMetaObject>
#include <QString>
#include <utility>

namespace karvel {

ExportWorkerView::ExportWorkerView(std::vector<std::string> entries, ExportInputs& inputs,
                                   const std::atomic<bool>& stop, ui_common::BatchedUpdates& shown,
                                   QObject* window, std::function<void(int)> hook)
    : entries_(std::move(entries)),
      inputs_(inputs),
      stop_(stop),
      shown_(shown),
      window_(window),
      hook_(std::move(hook)) {}

void ExportWorkerView::EntryReached(int index) {
  if (!hook_) return;
  // Returns once the hook has run. The window's thread must be processing events and not waiting
  // for this one, or both hang.
  QMetaObject::invokeMethod(
      window_, [this, index] { hook_(index); }, Qt::BlockingQueuedConnection);
}

bool ExportWorkerView::IsChecked(int index) {
  // The window may change a mark during the run, so the answer holds for this moment only.
  std::lock_guard<std::mutex> lock(inputs_.mutex);
  return inputs_.checked[index] != 0;
}

void ExportWorkerView::SetStatus(const std::string& utf8) {
  shown_.SetStatus(QString::fromStdString(utf8));
}

void ExportWorkerView::AppendLog(const std::string& utf8) {
  shown_.AppendLine(QString::fromStdString(utf8));
}

void ExportWorkerView::ShowProgress(int exported, int next_index) {
  shown_.SetProgress(exported, next_index);
}

}  // namespace karvel
