/*
 * Paints one line of status text in a custom window class and keeps a tooltip in step with it. The
 * window's own text is the only copy: setting it refreshes the tooltip and repaints at once, and
 * each paint reads it back and elides it anew for the current width. The font and the tooltip
 * handle live in a heap object whose pointer sits in the window's extra bytes, from WM_CREATE
 * until WM_NCDESTROY. The class has to be registered before a window of it is created.
 */
#include "ui_common/win/status_line_win.h"

#include <commctrl.h>

namespace ui_common {
namespace {

int TextWidth(HDC dc, const std::wstring& text) {
  SIZE size{0, 0};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  return size.cx;
}

// The start gets the odd character: 5 kept of "abcdefgh" gives left = 3 and "abc…gh". `kept` must
// not exceed the text's length, or the second substr would start past the end and throw.
std::wstring Kept(const std::wstring& text, size_t kept) {
  const size_t left = (kept + 1) / 2;
  return text.substr(0, left) + L"…" + text.substr(text.size() - (kept - left));
}

struct StatusLine {
  HWND tooltip = nullptr;
  HFONT font = nullptr;
};

// Reads the text back from the window, so it has to run after the new text is stored. The parent's
// handle and the window's as uId must match the pair given to TTM_ADDTOOLW, since the tooltip
// finds its tool by them.
void UpdateTooltip(HWND window, StatusLine& line) {
  if (!line.tooltip) return;
  const int length = GetWindowTextLengthW(window);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  GetWindowTextW(window, text.data(), length + 1);
  text.resize(static_cast<size_t>(length));
  const bool blank = text.find_first_not_of(L" \t") == std::wstring::npos;
  TOOLINFOW info{};
  info.cbSize = sizeof(info);
  info.hwnd = GetParent(window);
  info.uId = reinterpret_cast<UINT_PTR>(window);
  info.lpszText = blank ? const_cast<wchar_t*>(L"") : text.data();
  SendMessageW(line.tooltip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
  // Blank text switches the tooltip off, so that no empty box pops up over the panel.
  SendMessageW(line.tooltip, TTM_ACTIVATE, blank ? FALSE : TRUE, 0);
}

void Paint(HWND window, const StatusLine& line) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  RECT client;
  GetClientRect(window, &client);
  // Asks the parent as a standard static control would; the button face colour stands in when it
  // returns no brush.
  auto brush = reinterpret_cast<HBRUSH>(SendMessageW(GetParent(window), WM_CTLCOLORSTATIC,
                                                     reinterpret_cast<WPARAM>(dc),
                                                     reinterpret_cast<LPARAM>(window)));
  FillRect(dc, &client, brush ? brush : GetSysColorBrush(COLOR_BTNFACE));
  HGDIOBJ old_font = SelectObject(dc, line.font ? line.font : GetStockObject(DEFAULT_GUI_FONT));
  const int length = GetWindowTextLengthW(window);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  GetWindowTextW(window, text.data(), length + 1);
  text.resize(static_cast<size_t>(length));
  const std::wstring shown = ElideMiddle(dc, text, client.right);
  // Set after the parent's answer, because its WM_CTLCOLORSTATIC handler is given this same dc and
  // may change its colours and mode.
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  DrawTextW(dc, shown.c_str(), static_cast<int>(shown.size()), &client,
            DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(dc, old_font);
  EndPaint(window, &paint);
}

LRESULT CALLBACK StatusLineProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Null until WM_CREATE stores it and again after WM_NCDESTROY, while messages can still arrive;
  // hence the checks below.
  auto* line = reinterpret_cast<StatusLine*>(GetWindowLongPtrW(window, 0));
  switch (message) {
    case WM_CREATE: {
      line = new StatusLine;
      SetWindowLongPtrW(window, 0, reinterpret_cast<LONG_PTR>(line));
      line->tooltip =
          CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX,
                          CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window,
                          nullptr, GetModuleHandleW(nullptr), nullptr);
      TOOLINFOW info{};
      info.cbSize = sizeof(info);
      info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
      info.hwnd = GetParent(window);
      info.uId = reinterpret_cast<UINT_PTR>(window);
      info.lpszText = const_cast<wchar_t*>(L"");
      SendMessageW(line->tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
      SendMessageW(line->tooltip, TTM_SETMAXTIPWIDTH, 0, 1000);
      SendMessageW(line->tooltip, TTM_ACTIVATE, FALSE, 0);
      return 0;
    }
    case WM_NCDESTROY:
      delete line;
      SetWindowLongPtrW(window, 0, 0);
      break;
    case WM_SETTEXT: {
      // The default handler stores the text first, because both the tooltip update and the paint
      // read it from the window.
      const LRESULT result = DefWindowProcW(window, message, wparam, lparam);
      if (line) UpdateTooltip(window, *line);
      // Shown at once, as a run's status goes by.
      RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
      return result;
    }
    case WM_SETFONT:
      // The font is only borrowed: whoever sent it keeps ownership and has to keep it alive while
      // it is set here.
      if (line) line->font = reinterpret_cast<HFONT>(wparam);
      if (LOWORD(lparam)) InvalidateRect(window, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(line ? line->font : nullptr);
    case WM_SIZE:
      InvalidateRect(window, nullptr, TRUE);
      return 0;
    case WM_ERASEBKGND:
      // Paint fills the whole client area, so erasing first would only add flicker.
      return 1;
    case WM_PAINT:
      if (line) {
        Paint(window, *line);
        return 0;
      }
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

void RegisterStatusLine() {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = StatusLineProc;
  // Room for the StatusLine pointer at offset 0; the system zeroes it, which is what makes the
  // null checks work.
  window_class.cbWndExtra = sizeof(LONG_PTR);
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.lpszClassName = kStatusLineClass;
  RegisterClassW(&window_class);
}

std::wstring ElideMiddle(HDC dc, const std::wstring& text, int width) {
  if (TextWidth(dc, text) <= width) return text;
  // The most characters kept around the ellipsis that still fit.
  size_t low = 0;
  size_t high = text.size();
  // `low` always fits, or is 0. With 10 characters of which 6 fit, mid goes 5, 8, 6, 7 and low
  // ends at 6. The + 1 rounds mid up; without it low = 6, high = 7 would give mid = 6 forever.
  while (low < high) {
    const size_t mid = (low + high + 1) / 2;
    if (TextWidth(dc, Kept(text, mid)) <= width) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  return low == 0 ? std::wstring(L"…") : Kept(text, low);
}

}  // namespace ui_common
