// Ostrina for Windows, the ERT optimizer: one window, one button.
//   ostrina.exe [FOLDER]   with a folder: its run starts at once
#include <string>

#include "UOstrina.h"
#include "ostrina_ids.h"
#include "ui_common/win/status_line_win.h"
#include "ui_common/win/window_program_win.h"
// After the library's headers (UOstrina.h).
#include <commctrl.h>
#include <objbase.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  const ui_common::StartPath start = ui_common::ReadStartPath("ostrina [FOLDER]");
  if (start.exit_status >= 0) return start.exit_status;
  // The folder dialog (IFileOpenDialog) wants a single-threaded apartment.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  INITCOMMONCONTROLSEX controls{sizeof(controls),
                                ICC_BAR_CLASSES | ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
  ui_common::RegisterStatusLine();
  int status = 1;
  {
    ostrina::TForm1 form;
    if (form.Create()) {
      ShowWindow(form.Window(), show);
      UpdateWindow(form.Window());
      // Once the window is up, as when the user chooses the folder in it.
      if (!start.path.empty()) {
        PostMessageW(form.Window(), WM_APP_RUN_START_FOLDER, 0,
                     reinterpret_cast<LPARAM>(new std::wstring(start.path)));
      }
      status = ui_common::RunDialogLoop(form.Window(),
                                        LoadAcceleratorsW(instance, MAKEINTRESOURCEW(IDA_FORM1)));
    }
  }
  CoUninitialize();
  return status;
}
