/*
 * Drives a form's dialog: DialogProc finds the form, HandleCommon takes the messages forms share
 * and leaves the rest to the form's Handle. A run's thread reports by posted messages, the last
 * one carrying its failure. A close request during a run is only remembered, and CloseIfPending
 * posts it anew.
 */
#include "ui_common/win/dialog_form_win.h"

#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "ui_common/win/common_ids.h"
#include "ui_common/win/window_program_win.h"

namespace ui_common {

bool DialogForm::Create() {
  dialog_ = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(dialog_id_), nullptr,
                               &DialogForm::DialogProc, reinterpret_cast<LPARAM>(this));
  return dialog_ != nullptr;
}

INT_PTR CALLBACK DialogForm::DialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(dialog, DWLP_USER, lparam);
    // FormCreate runs before CreateDialogParamW has returned, so Create's own assignment would
    // come too late for it.
    reinterpret_cast<DialogForm*>(lparam)->dialog_ = dialog;
  }
  // The messages before WM_INITDIALOG (WM_SETFONT) find no form yet.
  auto* form = reinterpret_cast<DialogForm*>(GetWindowLongPtrW(dialog, DWLP_USER));
  return form ? form->HandleCommon(message, wparam, lparam) : FALSE;
}

INT_PTR DialogForm::HandleCommon(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG:
      FormCreate();
      return TRUE;
    case WM_SIZE:
      Arrange();
      return TRUE;
    case WM_APP_RUN_UPDATES:
      ShowGathered();
      return TRUE;
    case WM_APP_RUN_ENDED: {
      // The message hands over ownership of the words; they are freed here once RunEnded returns,
      // so a form must copy what it keeps.
      const std::unique_ptr<ErrorWords> failure(reinterpret_cast<ErrorWords*>(lparam));
      RunEnded(failure.get());
      return TRUE;
    }
    case WM_CLOSE:
      if (RunGoing()) {
        // The run ends after the files on their way; the window closes then.
        close_pending_ = true;
        stop_requested_ = true;
        return TRUE;
      }
      FormClose();
      DestroyWindow(dialog_);
      return TRUE;
    case WM_DESTROY:
      PostQuitMessage(0);
      return TRUE;
  }
  // A member's value cannot be a case label, hence the test outside the switch. The path is owned
  // here, as ShowAndRun gave it up on posting.
  if (message == start_message_) {
    const std::unique_ptr<std::wstring> path(reinterpret_cast<std::wstring*>(lparam));
    OpenStartPath(*path);
    return TRUE;
  }
  return Handle(message, wparam, lparam);
}

void DialogForm::CloseIfPending() {
  if (!close_pending_) return;
  close_pending_ = false;
  // Posted rather than sent, so the window is not destroyed while the form's handler is still on
  // the stack.
  PostMessageW(dialog_, WM_CLOSE, 0, 0);
}

std::function<void()> DialogForm::PostUpdates() {
  return [this] { PostMessageW(dialog_, WM_APP_RUN_UPDATES, 0, 0); };
}

std::thread DialogForm::StartRunThread(std::function<void()> work) {
  return std::thread([this, work = std::move(work)] {
    std::optional<ErrorWords> failure;
    try {
      work();
    } catch (const std::exception& error) {
      // An exception leaving the thread's function would end the process; its words go to the
      // window's thread instead.
      failure = ErrorWordsOf(error);
    }
    // The words are copied to the heap because `failure` dies with this thread, perhaps before the
    // message is handled.
    PostMessageW(dialog_, WM_APP_RUN_ENDED, 0,
                 reinterpret_cast<LPARAM>(failure ? new ErrorWords(*failure) : nullptr));
  });
}

void StopAndJoin(std::thread& worker, std::atomic<bool>& stop_requested) {
  // Joining a thread that was never started or is already joined would throw.
  if (!worker.joinable()) return;
  stop_requested = true;
  worker.join();
}

int ShowAndRun(DialogForm& form, int show, const std::wstring& start_path, HACCEL accelerators) {
  if (!form.Create()) return 1;
  ShowWindow(form.Window(), show);
  UpdateWindow(form.Window());
  if (!start_path.empty()) {
    PostMessageW(form.Window(), form.StartMessage(), 0,
                 reinterpret_cast<LPARAM>(new std::wstring(start_path)));
  }
  return RunDialogLoop(form.Window(), accelerators);
}

}  // namespace ui_common
