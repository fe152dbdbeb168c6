// What both Windows programs' windows and wWinMain()s share: sizes for the
// window's dots per inch, tooltips, icons, the folder dialog, the start
// argument and the message loop.
#pragma once

#include <windows.h>

#include <string>

namespace ui_common {

// `pixels` at 96 dots per inch, for the window's monitor.
int Scaled(HWND window, int pixels);

// A tooltip window for the tools of `owner` (its controls); TTF_SUBCLASS:
// it sees the mouse by itself.
HWND MakeTooltips(HWND owner);
void SetTooltip(HWND tooltips, HWND owner, HWND tool, const std::wstring& text);

// The program's icon resource `id` at `size` pixels.
HICON LoadIconSized(int id, int size);

// The system's folder dialog (IFileOpenDialog, folders only): the chosen
// folder, or "" when the user cancels.
std::wstring ChooseFolderDialog(HWND owner);

// The text of a window or control.
std::wstring WindowText(HWND window);

// The command line's one argument (ReadStartWords): the path, or "" for
// none; exit_status set: end at once (the usage written to the standard
// handle when there is one, else shown in a box).
struct StartPath {
  std::wstring path;
  int exit_status = -1;  // -1: go on
};
StartPath ReadStartPath(const char* usage);

// wWinMain's start: a single-threaded apartment (the file and folder
// dialogs' shell objects want one), the common controls' `control_classes`
// and the status line's class. CoUninitialize() at the end.
void BeginWindowProgram(DWORD control_classes);

// The message loop of a modeless dialog as the main window: its keyboard
// (Tab, arrows, Enter, Esc) and the accelerators. Returns the exit code of
// WM_QUIT.
int RunDialogLoop(HWND dialog, HACCEL accelerators);

}  // namespace ui_common
