/*
 * Independent helpers that measure text, place windows and set fonts and icons through the handles
 * they are given. No state is kept between calls: the one lasting object, the font made by
 * SetTahomaFont, stays in the caller's variable.
 */
#include "ui_common/win/form_layout_win.h"

#include <algorithm>

#include "ui_common/win/common_ids.h"
#include "ui_common/win/window_program_win.h"

namespace ui_common {

int TextWidth(HWND control, const std::wstring& text) {
  HDC dc = GetDC(control);
  // A fresh device context has the system font selected; without the control's own the width would
  // be that of other glyphs.
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
  SIZE size{0, 0};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  // The old font goes back before the context is released, so the control's font does not stay
  // selected in it.
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  // Half an average character to spare: a text 100 wide with an average of 7 gives 103.
  return size.cx + metrics.tmAveCharWidth / 2;
}

int TextHeight(HWND control) {
  HDC dc = GetDC(control);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  // One line's ascent plus descent, without the extra leading between lines.
  return metrics.tmHeight;
}

void SetProgramIcons(HWND window) {
  SendMessageW(window, WM_SETICON, ICON_BIG,
               reinterpret_cast<LPARAM>(LoadIconSized(IDI_PROGRAM, GetSystemMetrics(SM_CXICON))));
  SendMessageW(window, WM_SETICON, ICON_SMALL,
               reinterpret_cast<LPARAM>(LoadIconSized(IDI_PROGRAM, GetSystemMetrics(SM_CXSMICON))));
}

void PlaceInWorkArea(HWND window, int left, int top, int width, int height) {
  // Width and height are those of the client area before scaling; the call below grows them to the
  // outer size.
  RECT rect{0, 0, Scaled(window, width), Scaled(window, height)};
  AdjustWindowRectEx(&rect, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)));
  RECT work{0, 0, 0, 0};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const int outer_width = std::min<int>(rect.right - rect.left, work.right - work.left);
  const int outer_height = std::min<int>(rect.bottom - rect.top, work.bottom - work.top);
  // In a work area from 0 to 1920 a window 1000 wide may start between 0 and 920, so a scaled left
  // of 1200 becomes 920.
  const int x = std::clamp<int>(work.left + Scaled(window, left), work.left,
                                std::max<int>(work.left, work.right - outer_width));
  const int y = std::clamp<int>(work.top + Scaled(window, top), work.top,
                                std::max<int>(work.top, work.bottom - outer_height));
  SetWindowPos(window, nullptr, x, y, outer_width, outer_height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// The control uses the font but does not own it: the caller keeps `font`, null before the first
// call, and deletes the last one.
void SetTahomaFont(HWND dialog, int control, int pixels, HFONT& font) {
  if (font) DeleteObject(font);
  // A negative height asks for the height of the characters, not of the cell with its internal
  // leading.
  font = CreateFontW(-Scaled(dialog, pixels), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                     RUSSIAN_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                     DEFAULT_PITCH | FF_SWISS, L"Tahoma");
  SendDlgItemMessageW(dialog, control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

// What the frame adds to a client area: edges of -8, -31, 8 and 8 give 16 by 39.
SIZE FrameSize(HWND window) {
  RECT frame{0, 0, 0, 0};
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)));
  return SIZE{frame.right - frame.left, frame.bottom - frame.top};
}

void MoveToSuggested(HWND window, const RECT& suggested) {
  // SetWindowPos takes a width and a height, not the right and bottom edges.
  SetWindowPos(window, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
               suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

void AppendText(HWND edit, const std::wstring& text) {
  const int end = GetWindowTextLengthW(edit);
  // An empty selection at the end makes the replacement an insertion there, leaving the earlier
  // text alone; the FALSE below keeps it out of the undo buffer.
  SendMessageW(edit, EM_SETSEL, end, end);
  SendMessageW(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
}

}  // namespace ui_common
