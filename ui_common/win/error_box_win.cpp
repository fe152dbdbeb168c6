/*
 * Shows an error in a modal dialog whose height changes as the details are shown or hidden. The
 * texts live on ShowErrorBox's stack while the box is open; WM_INITDIALOG stores their address
 * with the dialog, where later messages find it, and records the height to shrink back to.
 */
#include "ui_common/win/error_box_win.h"

#include "ui_common/win/common_ids.h"
#include "ui_common/win/wide_text.h"

namespace ui_common {
namespace {

struct BoxTexts {
  std::wstring title, message, details;
  int collapsed_height = 0;
};

// Works out the height in client coordinates, then adds the frame. With a collapsed height of 120,
// OK ending at 110, the details at 250 and a frame of 30, the margin is 10 and the box becomes 250
// + 10 + 30 = 290 high, or 120 + 30 = 150 when hidden.
void ShowDetails(HWND box, BoxTexts& texts, bool show) {
  HWND edit = GetDlgItem(box, IDC_ERROR_DETAILS);
  RECT window;
  GetWindowRect(box, &window);
  RECT edit_rect;
  GetWindowRect(edit, &edit_rect);
  // Converts both corners of the rectangle, as two points, from screen to client coordinates.
  MapWindowPoints(HWND_DESKTOP, box, reinterpret_cast<POINT*>(&edit_rect), 2);
  RECT frame{0, 0, 0, 0};
  // Around an empty client area what results is the frame alone, with a negative top, so bottom -
  // top is its whole height.
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(box, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrW(box, GWL_EXSTYLE)));
  // Below the details the margin the buttons have below them.
  RECT ok_rect;
  GetWindowRect(GetDlgItem(box, IDOK), &ok_rect);
  MapWindowPoints(HWND_DESKTOP, box, reinterpret_cast<POINT*>(&ok_rect), 2);
  const int margin = texts.collapsed_height - ok_rect.bottom;
  const int height =
      (show ? edit_rect.bottom + margin : texts.collapsed_height) + (frame.bottom - frame.top);
  SetWindowPos(box, nullptr, 0, 0, window.right - window.left, height,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(edit, show ? SW_SHOW : SW_HIDE);
  SetDlgItemTextW(box, IDC_ERROR_DETAILS_BUTTON,
                  show ? L"Скрыть подробности..." : L"Показать подробности...");
}

INT_PTR CALLBACK ErrorBoxProc(HWND box, UINT message, WPARAM wparam, LPARAM lparam) {
  // Null until WM_INITDIALOG has stored the address, which is why that case takes it from lparam.
  auto* texts = reinterpret_cast<BoxTexts*>(GetWindowLongPtrW(box, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG: {
      texts = reinterpret_cast<BoxTexts*>(lparam);
      SetWindowLongPtrW(box, DWLP_USER, lparam);
      SetWindowTextW(box, texts->title.c_str());
      SetDlgItemTextW(box, IDC_ERROR_MESSAGE, texts->message.c_str());
      SendDlgItemMessageW(box, IDC_ERROR_ICON, STM_SETICON,
                          reinterpret_cast<WPARAM>(LoadIconW(nullptr, IDI_ERROR)), 0);
      // The details edit box takes CR LF line ends.
      std::wstring details;
      for (const wchar_t c : texts->details) {
        if (c == L'\n') details += L'\r';
        details += c;
      }
      SetDlgItemTextW(box, IDC_ERROR_DETAILS, details.c_str());
      RECT client;
      GetClientRect(box, &client);
      // Must be read before the first ShowDetails changes the size. A client rectangle starts at
      // 0, so its bottom is the height.
      texts->collapsed_height = client.bottom;
      if (texts->details.empty()) ShowWindow(GetDlgItem(box, IDC_ERROR_DETAILS_BUTTON), SW_HIDE);
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wparam)) {
        case IDOK:
        // Esc and the title bar's close button arrive as IDCANCEL.
        case IDCANCEL:
          EndDialog(box, IDOK);
          return TRUE;
        case IDC_ERROR_DETAILS_BUTTON:
          // The edit box's own visibility is the state the button toggles; no flag is kept.
          ShowDetails(box, *texts, !IsWindowVisible(GetDlgItem(box, IDC_ERROR_DETAILS)));
          return TRUE;
      }
      break;
  }
  return FALSE;
}

}  // namespace

void ShowErrorBox(HWND owner, const std::string& title_utf8, const std::string& message_utf8,
                  const std::string& details_utf8) {
  BoxTexts texts{Wide(title_utf8), Wide(message_utf8), Wide(details_utf8)};
  // Returns only after the box has closed, so the address of the local texts stays valid
  // throughout; -1 means it could not be made.
  if (DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_ERROR_BOX), owner,
                      ErrorBoxProc, reinterpret_cast<LPARAM>(&texts)) == -1) {
    // No template: the system's box still tells the words.
    const std::wstring all =
        texts.message + (texts.details.empty() ? L"" : L"\n\n" + texts.details);
    MessageBoxW(owner, all.c_str(), texts.title.c_str(), MB_OK | MB_ICONERROR);
  }
}

void ShowNoticeBox(HWND owner, const std::string& title_utf8, const std::string& text_utf8) {
  // Both temporary strings live until the call returns, that is, until the notice is closed.
  MessageBoxW(owner, Wide(text_utf8).c_str(), Wide(title_utf8).c_str(), MB_OK | MB_ICONINFORMATION);
}

}  // namespace ui_common
