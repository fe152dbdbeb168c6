// Ostrina's one window on Windows, Form1 of class TForm1, as the Qt form
// unit of the same name (optimizer/ui) does it: the log, the folder button,
// the letter-case option, the status line and the progress. The work itself
// is the core's RunOptimization; the form gives it a folder and shows what
// it says.
//
// The window is a modeless dialog from ostrina.rc. The run works on a
// thread of its own, which never touches a window: what it shows reaches
// the window in batches (ui_common::UpdateBatch, woken by a posted
// message), and its question before the first rewrite is asked on the
// window's thread while it waits (GoAnswer).
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "optimizer/core/window_run_view.h"
#include "ui_common/core/error_text.h"
#include "ui_common/core/update_batch.h"
#include "ui_common/win/dialog_form_win.h"
// After the library's headers: <windows.h> makes macros of the statuses'
// names.
#include <windows.h>

namespace ostrina {

// The system's folder dialog: the chosen folder with exactly one trailing
// separator, or "" when the user cancels.
std::wstring ChooseFolder(HWND owner);

class TForm1 : public ui_common::DialogForm {
 public:
  TForm1();
  // A run still going is stopped after the files on their way and waited for.
  ~TForm1() override;

  // A run over a folder given without the dialog (`ostrina.exe FOLDER`), as
  // after choosing it there. A path that names no folder is shown in the
  // error box and starts nothing.
  void RunFolder(const std::wstring& folder);

 private:
  INT_PTR Handle(UINT message, WPARAM wparam, LPARAM lparam) override;
  void OpenStartPath(const std::wstring& path) override { RunFolder(path); }
  void ShowGathered() override;
  void RunEnded(const ui_common::ErrorWords* failure) override { RunFinished(failure); }
  bool RunGoing() const override { return worker_.joinable(); }

  void FormCreate() override;
  void RxSpeedButton1Click();  // choose a folder and run over it
  void OnButton();             // runs, or stops the run that is on
  void StopRun();
  void StartRun(const std::filesystem::path& folder);
  // failure: what ended the run early, or null.
  void RunFinished(const ui_common::ErrorWords* failure);
  void AskToGo(int found, const std::string& folder_utf8);
  void SetRunning(bool running);
  void SetStatus(const std::string& utf8);
  void Arrange() override;
  void MakeFonts();

  HWND tooltips_ = nullptr;
  HFONT log_font_ = nullptr;
  std::thread worker_;
  ui_common::UpdateBatch gathered_;
  GoAnswer answer_;
  int widest_progress_ = 0;  // of this run: no digit of a count is cut off
};

}  // namespace ostrina
