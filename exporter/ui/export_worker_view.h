// The export's view on the thread it runs on: the entries as the run began,
// the marks and the picture option from a copy the window keeps up to date,
// and what it shows gathered for the window's thread. It touches no widget.
#pragma once

#include <QObject>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "exporter/core/views.h"
#include "ui_common/batched_updates.h"

namespace karvel {

// What the export's thread reads of the window, written by the window's
// thread as the user changes it.
struct ExportInputs {
  std::mutex mutex;
  std::vector<char> checked;  // per entry of the run
  std::atomic<bool> pictures{false};
};

class ExportWorkerView : public ExportView {
 public:
  // hook: when set, run on window's thread as each entry is reached, the
  // export waiting for it.
  ExportWorkerView(std::vector<std::string> entries, ExportInputs& inputs,
                   const std::atomic<bool>& stop, ui_common::BatchedUpdates& shown, QObject* window,
                   std::function<void(int)> hook);

  int EntryCount() override { return static_cast<int>(entries_.size()); }
  std::string EntryText(int index) override { return entries_[index]; }
  void EntryReached(int index) override;
  bool IsChecked(int index) override;
  bool PicturesOn() override { return inputs_.pictures.load(); }
  void SetStatus(const std::string& utf8) override;
  void AppendLog(const std::string& utf8) override;
  void ShowProgress(int exported, int next_index) override;
  bool StopRequested() override { return stop_.load(); }

 private:
  const std::vector<std::string> entries_;
  ExportInputs& inputs_;
  const std::atomic<bool>& stop_;
  ui_common::BatchedUpdates& shown_;
  QObject* window_;
  std::function<void(int)> hook_;
};

}  // namespace karvel
