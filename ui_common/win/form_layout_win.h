// The pieces both programs' forms lay their windows out with: text
// measures of a control's font, the program's icons, the window's first
// place, the list's or log's font, the frame's size.
#pragma once

#include <windows.h>

#include <string>

namespace ui_common {

// The width of `text` in the control's font, with room for the edge of its
// last glyph; the height of a line in it.
int TextWidth(HWND control, const std::wstring& text);
int TextHeight(HWND control);

// The program's icon (IDI_PROGRAM) as the window's big and small icon.
void SetProgramIcons(HWND window);

// The window at `left`, `top` with a client area of `width` x `height` (at
// 96 dots per inch), inside the screen's work area.
void PlaceInWorkArea(HWND window, int left, int top, int width, int height);

// The control's font: Tahoma at `pixels` (at 96 dots per inch), Cyrillic;
// `font` is the one made before, deleted here, and then the new one.
void SetTahomaFont(HWND dialog, int control, int pixels, HFONT& font);

// What the window's frame adds to its client area.
SIZE FrameSize(HWND window);

// WM_DPICHANGED: the window to the rectangle the system suggests.
void MoveToSuggested(HWND window, const RECT& suggested);

// `text` after the last character of an edit control.
void AppendText(HWND edit, const std::wstring& text);

}  // namespace ui_common
