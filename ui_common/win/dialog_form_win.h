// What both programs' forms (TForm1 of karvel.exe and ostrina.exe) do alike
// around their own controls: the window is a modeless dialog from the
// program's resources whose procedure finds its form by DWLP_USER, and a
// run works on a thread of its own that never touches a window: it wakes
// the window by posted messages (WM_APP_RUN_UPDATES, WM_APP_RUN_ENDED).
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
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

 protected:
  explicit DialogForm(int dialog_id) : dialog_id_(dialog_id) {}
  virtual ~DialogForm() = default;

  // The dialog's messages from WM_INITDIALOG on (dialog_ is set by then);
  // FALSE for those the dialog's own handling takes.
  virtual INT_PTR Handle(UINT message, WPARAM wparam, LPARAM lparam) = 0;

  // For an UpdateBatch: called on the run's thread, wakes the window's
  // thread to take the batch (WM_APP_RUN_UPDATES).
  std::function<void()> PostUpdates();

  // `work` on a thread of its own; once it has returned, WM_APP_RUN_ENDED
  // is posted with what ended it early (an exception) in lparam, or null:
  // RunFailure takes it back.
  std::thread StartRunThread(std::function<void()> work);
  static std::unique_ptr<ErrorWords> RunFailure(LPARAM lparam);

  HWND dialog_ = nullptr;

 private:
  static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

  const int dialog_id_;
};

// A form's destructor: a run still going is stopped after the files on
// their way, and waited for.
void StopAndJoin(std::thread& worker, std::atomic<bool>& stop_requested);

// wWinMain's part once the form is made: the window made and shown, the
// command line's path (when given) posted to it as `start_message` with a
// new std::wstring in lparam (the window deletes it) once it is on the
// screen, as when the user chooses it there; then the message loop.
// Returns the loop's exit code, 1 when the window cannot be made.
int ShowAndRun(DialogForm& form, int show, const std::wstring& start_path, UINT start_message,
               HACCEL accelerators);

}  // namespace ui_common
