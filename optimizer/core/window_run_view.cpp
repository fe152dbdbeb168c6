/*
 * Carries the go-ahead question from the run's thread to the window's and brings the answer back.
 * Proceed clears the shared GoAnswer, calls the ask callback and blocks; AskToGo works through the
 * dialogs, and Give wakes the waiting run.
 */
#include "optimizer/core/window_run_view.h"

#include <chrono>

#include "container/utf8_path.h"
#include "optimizer/core/backup_store.h"

namespace ostrina {

RunGo AskToGo(int found, const std::string& folder_utf8, const GoDialogs& dialogs,
              const std::atomic<bool>& stop) {
  RunGo no;
  no.go = false;
  if (stop.load()) return no;
  const RunAnswer answer = dialogs.question(RunQuestionText(found, folder_utf8));
  // A dialog may stay open for long, so the stop is looked at again after it.
  if (!answer.yes || stop.load()) return no;
  RunGo go;
  if (!answer.keep_copies) return go;
  const std::string backup = dialogs.choose_backup();
  // Copies were asked for, so a cancelled folder choice ends the run instead of going on without
  // them.
  if (backup.empty()) return no;
  if (BackupInsideTree(container::PathFromUtf8(backup), container::PathFromUtf8(folder_utf8))) {
    // The next run would search the copies as reports.
    dialogs.error(BackupInsideTexts(backup, folder_utf8));
    return no;
  }
  go.backup = container::PathFromUtf8(backup);
  return go;
}

void GoAnswer::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  answer_.reset();
}

void GoAnswer::Give(const RunGo& go) {
  std::lock_guard<std::mutex> lock(mutex_);
  answer_ = go;
  given_.notify_all();
}

RunGo GoAnswer::Wait(const std::atomic<bool>& stop) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The stop is a flag of its own: looked at now and then.
  while (!answer_ && !stop.load()) given_.wait_for(lock, std::chrono::milliseconds(50));
  RunGo go;
  // A stop overrides even a yes already given.
  go.go = answer_ && answer_->go && !stop.load();
  if (go.go) go.backup = answer_->backup;
  return go;
}

RunGo WindowRunView::Proceed(int found, const std::filesystem::path& folder) {
  // Cleared before asking: afterwards it could erase a quick answer.
  answer_.Reset();
  ask_(found, container::PathToUtf8(folder));
  return answer_.Wait(stop_);
}

}  // namespace ostrina
