// What both programs' forms (TForm1 of karvel.exe and ostrina.exe) do alike
// around their own controls: the window is a modeless dialog from the
// program's resources whose procedure finds its form by DWLP_USER, and a
// run works on a thread of its own that never touches a window: it wakes
// the window by posted messages (WM_APP_RUN_UPDATES, WM_APP_RUN_ENDED).
// A close request while a run goes stops the run; the window closes once
// it has ended.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "ui_common/core/error_text.h"

namespace ui_common {

class DialogForm {
 public:
  DialogForm(const DialogForm&) = delete;
  DialogForm& operator=(const DialogForm&) = delete;

  // Makes the window (hidden); false when it cannot be made.
  bool Create();
  HWND Window() const { return dialog_; }
  UINT StartMessage() const { return start_message_; }

 protected:
  // start_message: the one ShowAndRun posts with the command line's path.
  DialogForm(int dialog_id, UINT start_message)
      : dialog_id_(dialog_id), start_message_(start_message) {}
  virtual ~DialogForm() = default;

  // The form's own messages (dialog_ is set by then); FALSE for those the
  // dialog's own handling takes.
  virtual INT_PTR Handle(UINT message, WPARAM wparam, LPARAM lparam) = 0;
  // WM_INITDIALOG: the controls made ready, the window placed.
  virtual void FormCreate() = 0;
  // WM_SIZE: the controls to their places.
  virtual void Arrange() = 0;
  // The command line's path, once the window is on the screen.
  virtual void OpenStartPath(const std::wstring& path) = 0;
  // WM_APP_RUN_UPDATES: what the run has gathered, to the controls.
  virtual void ShowGathered() = 0;
  // WM_APP_RUN_ENDED; failure: what ended the run early, or null. Calls
  // CloseIfPending() once the window is ready again.
  virtual void RunEnded(const ErrorWords* failure) = 0;
  virtual bool RunGoing() const = 0;
  // Before the window is destroyed.
  virtual void FormClose() {}

  // The close request that came while the run went, now carried out.
  void CloseIfPending();

  // For an UpdateBatch: called on the run's thread, wakes the window's
  // thread to take the batch (WM_APP_RUN_UPDATES).
  std::function<void()> PostUpdates();

  // `work` on a thread of its own; once it has returned, WM_APP_RUN_ENDED
  // is posted with what ended it early (an exception), or without.
  std::thread StartRunThread(std::function<void()> work);

  HWND dialog_ = nullptr;
  std::atomic<bool> stop_requested_{false};

 private:
  static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
  INT_PTR HandleCommon(UINT message, WPARAM wparam, LPARAM lparam);

  const int dialog_id_;
  const UINT start_message_;
  bool close_pending_ = false;
};

// A form's destructor: a run still going is stopped after the files on
// their way, and waited for.
void StopAndJoin(std::thread& worker, std::atomic<bool>& stop_requested);

// wWinMain's part once the form is made: the window made and shown, the
// command line's path (when given) posted to it once it is on the screen,
// as when the user chooses it there; then the message loop. Returns the
// loop's exit code, 1 when the window cannot be made.
int ShowAndRun(DialogForm& form, int show, const std::wstring& start_path, HACCEL accelerators);

}  // namespace ui_common
