// Karvel for Windows: exports a 1C:Enterprise 7.7 configuration's built-in
// reports and processings to external report files.
//   karvel.exe [1Cv7.MD]   with a file: its catalogue built at start
#include <string>

#include "UExportToErt.h"
#include "container/reuse_memory.h"
#include "exporter/core/process_settings.h"
#include "karvel_ids.h"
#include "ui_common/win/dialog_form_win.h"
#include "ui_common/win/window_program_win.h"
// After the library's headers (UExportToErt.h).
#include <commctrl.h>
#include <objbase.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  const ui_common::StartPath start = ui_common::ReadStartPath("karvel [1Cv7.MD]");
  if (start.exit_status >= 0) return start.exit_status;
  ui_common::BeginWindowProgram(ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES | ICC_STANDARD_CLASSES |
                                ICC_WIN95_CLASSES);
  container::KeepFreedMemoryForReuse();
  karvel::SetPauseAfterCreatingExportDir(karvel::kOriginalExportDirPause);
  int status = 1;
  {
    // The command line's file is opened once the window is on the screen:
    // a message box of the build then stands over the window.
    karvel::TForm1 form;
    status = ui_common::ShowAndRun(form, show, start.path,
                                   LoadAcceleratorsW(instance, MAKEINTRESOURCEW(IDA_FORM1)));
  }
  CoUninitialize();
  return status;
}
