// Karvel for Windows: exports a 1C:Enterprise 7.7 configuration's built-in
// reports and processings to external report files.
//   karvel.exe [1Cv7.MD]   with a file: its catalogue built at start
#include <string>

#include "UExportToErt.h"
#include "container/reuse_memory.h"
#include "exporter/core/process_settings.h"
#include "karvel_ids.h"
#include "ui_common/win/status_line_win.h"
#include "ui_common/win/window_program_win.h"
// After the library's headers (UExportToErt.h).
#include <commctrl.h>
#include <objbase.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  const ui_common::StartPath start = ui_common::ReadStartPath("karvel [1Cv7.MD]");
  if (start.exit_status >= 0) return start.exit_status;
  // The file dialog's shell parts want a single-threaded apartment.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES |
                                                      ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
  ui_common::RegisterStatusLine();
  container::KeepFreedMemoryForReuse();
  karvel::SetPauseAfterCreatingExportDir(karvel::kOriginalExportDirPause);
  int status = 1;
  {
    karvel::TForm1 form;
    if (form.Create()) {
      ShowWindow(form.Window(), show);
      UpdateWindow(form.Window());
      // Once the window is on the screen, as when the user chooses the file
      // in it: a message box of the build then stands over the window.
      if (!start.path.empty()) {
        PostMessageW(form.Window(), WM_APP_OPEN_START_FILE, 0,
                     reinterpret_cast<LPARAM>(new std::wstring(start.path)));
      }
      status = ui_common::RunDialogLoop(form.Window(),
                                        LoadAcceleratorsW(instance, MAKEINTRESOURCEW(IDA_FORM1)));
    }
  }
  CoUninitialize();
  return status;
}
