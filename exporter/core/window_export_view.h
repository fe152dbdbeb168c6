// The export's view on the thread a window runs it on, for both windows:
// the entries as the run began, the marks and the picture option from a
// copy the window keeps up to date, and what it shows gathered for the
// window's thread (ui_common::UpdateBatch). It touches no window.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "exporter/core/views.h"
#include "ui_common/core/update_batch.h"

namespace karvel {

// What the export's thread reads of the window, written by the window's
// thread as the user changes it.
struct ExportInputs {
  std::mutex mutex;
  std::vector<char> checked;  // per entry of the run
  std::atomic<bool> pictures{false};

  void SetChecked(int index, bool on);
  std::vector<char> Checked();
};

class WindowExportView : public ExportView {
 public:
  // entry_reached: when set, called on the run's thread as each entry is
  // reached (a window's tests act there, on the window's thread).
  WindowExportView(std::vector<std::string> entries, ExportInputs& inputs,
                   const std::atomic<bool>& stop, ui_common::UpdateBatch& shown,
                   std::function<void(int)> entry_reached = {});

  int EntryCount() override { return static_cast<int>(entries_.size()); }
  std::string EntryText(int index) override { return entries_[index]; }
  void EntryReached(int index) override;
  bool IsChecked(int index) override;
  bool PicturesOn() override { return inputs_.pictures.load(); }
  void SetStatus(const std::string& utf8) override { shown_.SetStatus(utf8); }
  void AppendLog(const std::string& utf8) override { shown_.AppendLine(utf8); }
  void ShowProgress(int exported, int next_index) override {
    shown_.SetProgress(exported, next_index);
  }
  bool StopRequested() override { return stop_.load(); }

 private:
  const std::vector<std::string> entries_;
  ExportInputs& inputs_;
  const std::atomic<bool>& stop_;
  ui_common::UpdateBatch& shown_;
  std::function<void(int)> entry_reached_;
};

}  // namespace karvel
