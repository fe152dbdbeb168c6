/*
 * The marks pass between the window's thread and the run's under one mutex, and IsChecked reads
 * them live, so a change counts until the run asks about that entry.
 */
#include "exporter/core/window_export_view.h"

#include <utility>

namespace karvel {

void ExportInputs::SetChecked(int index, bool on) {
  std::lock_guard<std::mutex> lock(mutex);
  if (index >= 0 && index < static_cast<int>(checked.size())) checked[index] = on ? 1 : 0;
}

std::vector<char> ExportInputs::Checked() {
  // The copy is made before the lock is released, so the caller can go through it while marks
  // change.
  std::lock_guard<std::mutex> lock(mutex);
  return checked;
}

WindowExportView::WindowExportView(std::vector<std::string> entries, ExportInputs& inputs,
                                   const std::atomic<bool>& stop, ui_common::UpdateBatch& shown,
                                   std::function<void(int)> entry_reached)
    : entries_(std::move(entries)),
      inputs_(inputs),
      stop_(stop),
      shown_(shown),
      entry_reached_(std::move(entry_reached)) {}

void WindowExportView::EntryReached(int index) {
  // No lock is held here, so the callback may itself call SetChecked.
  if (entry_reached_) entry_reached_(index);
}

bool WindowExportView::IsChecked(int index) {
  std::lock_guard<std::mutex> lock(inputs_.mutex);
  return index >= 0 && index < static_cast<int>(inputs_.checked.size()) &&
         inputs_.checked[index] != 0;
}

}  // namespace karvel
