// Ostrina for Windows, the ERT optimizer: one window, one button.
//   ostrina.exe [FOLDER]   with a folder: its run starts at once
#include <string>

#include "UOstrina.h"
#include "ostrina_ids.h"
#include "ui_common/win/dialog_form_win.h"
#include "ui_common/win/window_program_win.h"
// After the library's headers (UOstrina.h).
#include <commctrl.h>
#include <objbase.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  const ui_common::StartPath start = ui_common::ReadStartPath("ostrina [FOLDER]");
  if (start.exit_status >= 0) return start.exit_status;
  ui_common::BeginWindowProgram(ICC_BAR_CLASSES | ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES);
  int status = 1;
  {
    ostrina::TForm1 form;
    status = ui_common::ShowAndRun(form, show, start.path,
                                   LoadAcceleratorsW(instance, MAKEINTRESOURCEW(IDA_FORM1)));
  }
  CoUninitialize();
  return status;
}
