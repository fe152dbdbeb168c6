// The run's view on the thread a window runs it on, for both windows: what
// it shows is gathered for the window's thread (ui_common::UpdateBatch), the
// stop is read from the window's flag, and the question before the first
// rewrite is asked on the window's thread while the run waits for the answer.
#pragma once

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "optimizer/core/run.h"
#include "optimizer/core/window_texts.h"
#include "ui_common/core/update_batch.h"

namespace ostrina {

// The user's answer to the question before the first rewrite.
struct RunAnswer {
  bool yes = false;
  bool keep_copies = false;  // the check box, read only with yes
};

// What the window asks with, on its own thread.
struct GoDialogs {
  std::function<RunAnswer(const std::string& question)> question;
  std::function<std::string()> choose_backup;  // a folder, or "" when cancelled
  std::function<void(const ErrorTexts& error)> error;
};

// The steps after the files are listed, on the window's thread: the
// question, then (copies asked for) the folder for them, which must lie
// outside the searched folder. A stop meanwhile, a no, a cancelled choice
// or a refused folder: nothing is changed.
RunGo AskToGo(int found, const std::string& folder_utf8, const GoDialogs& dialogs,
              const std::atomic<bool>& stop);

// The answer handed from the window's thread to the run's.
class GoAnswer {
 public:
  void Reset();
  void Give(const RunGo& go);
  // Waits until given, or until the stop is set (a no).
  RunGo Wait(const std::atomic<bool>& stop);

 private:
  std::mutex mutex_;
  std::condition_variable given_;
  std::optional<RunGo> answer_;
};

class WindowRunView : public RunView {
 public:
  // ask: called on the run's thread once the files are listed; it makes the
  // window's thread ask (AskToGo) and give the answer to `answer`.
  WindowRunView(const std::atomic<bool>& stop, ui_common::UpdateBatch& shown, GoAnswer& answer,
                std::function<void(int found, const std::string& folder_utf8)> ask)
      : stop_(stop), shown_(shown), answer_(answer), ask_(std::move(ask)) {}

  void ShowStatus(const std::string& text) override { shown_.SetStatus(text); }
  void AppendLogLine(const std::string& line) override { shown_.AppendLine(line); }
  void ShowProgress(int handled, int found) override { shown_.SetProgress(handled, found); }
  bool StopRequested() override { return stop_.load(); }
  // A stop is the user's, at any moment: it may end the run after the files
  // already being put in place.
  bool TakesBatches() const override { return true; }
  RunGo Proceed(int found, const std::filesystem::path& folder) override;

 private:
  const std::atomic<bool>& stop_;
  ui_common::UpdateBatch& shown_;
  GoAnswer& answer_;
  std::function<void(int, const std::string&)> ask_;
};

}  // namespace ostrina
