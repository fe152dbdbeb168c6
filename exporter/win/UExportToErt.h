// Karvel's one window on Windows, Form1 of class TForm1, as the Qt form unit
// of the same name (exporter/ui) does it: the check list of a
// configuration's reports and processings, the panel with the four glyph
// buttons, the picture option, the status line and the progress. The
// handlers read the controls, call the core (exporter/core) and show what
// comes back; no file format is known here.
//
// The window is a modeless dialog from karvel.rc. The export runs on a
// thread of its own, which never touches a window: it reads the marks and
// the picture option from a copy the window keeps up to date
// (ExportInputs), and what it shows reaches the window in batches
// (ui_common::UpdateBatch, woken by a posted message).
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "exporter/core/window_export_view.h"
#include "exporter/core/working_state.h"
#include "ui_common/core/error_text.h"
#include "ui_common/core/update_batch.h"
#include "ui_common/win/dialog_form_win.h"
// After the library's headers: <windows.h> makes macros of the statuses'
// names.
#include <windows.h>

namespace karvel {

class TForm1 : public ui_common::DialogForm {
 public:
  TForm1();
  // An export still going is stopped after the files on their way, and
  // waited for.
  ~TForm1() override;

  // The catalogue of a file chosen without the dialog (`karvel.exe FILE`):
  // what Button1Click does once the dialog has given that file.
  void OpenConfiguration(const std::wstring& file);

 private:
  INT_PTR Handle(UINT message, WPARAM wparam, LPARAM lparam) override;
  void OpenStartPath(const std::wstring& path) override { OpenConfiguration(path); }
  void ShowGathered() override;
  void RunEnded(const ui_common::ErrorWords* failure) override { ExportFinished(failure); }
  bool RunGoing() const override { return export_running_; }
  void FormClose() override;
  void OnCommand(int id);

  void FormCreate() override;
  void Button1Click();         // choose a 1Cv7.MD and build the catalogue
  void Button2Click();         // export the checked entries; returns once it has started
  void RxSpeedButton3Click();  // check all
  void RxSpeedButton4Click();  // uncheck all
  void StopExport();
  void OnExportButton();  // exports, or stops a run that is on
  // failure: what ended the run early, or null.
  void ExportFinished(const ui_common::ErrorWords* failure);
  void ShowProgress(int exported, int next_index);
  void SetBusy(bool busy);
  void SetStatus(const std::string& utf8);
  void ShowError(const ui_common::ErrorWords& words);
  void Arrange() override;
  void MakeFonts();
  void SetGlyph(int control, int icon);
  // A flat glyph button: its icon, sunk while pressed, the focus marked.
  void DrawGlyphButton(const DRAWITEMSTRUCT& item);

  int ItemCount() const;
  bool IsChecked(int index) const;
  void SetChecked(int index, bool on);

  // The catalogue build's view: the list, the caption, the notice box.
  class CatalogueListView;

  HWND tooltips_ = nullptr;
  HFONT list_font_ = nullptr;
  std::map<int, HICON> glyphs_;   // by button
  std::map<int, int> glyph_ids_;  // the icon resource of each, for another scale
  HBRUSH background_ = nullptr;
  RECT panel_{0, 0, 0, 0};  // Panel1: the frame around the buttons, the option and the status
  WorkingState state_;
  std::vector<std::string> entries_;  // Windows-1251, one per list item
  std::wstring last_folder_;          // of the file chosen last in this run
  // While an export runs a new catalogue build and a second export are
  // refused, and a close request stops the run and closes the window once
  // it has ended.
  bool export_running_ = false;
  std::thread worker_;
  std::shared_ptr<ExportInputs> run_inputs_;
  ui_common::UpdateBatch gathered_;
  int run_entry_count_ = 0;  // the list's size when the run started
};

}  // namespace karvel
