/*
 * Carries a window program from start to exit: COM and window classes first, then the command
 * line, then the message loop, with helpers for the windows in between. Texts cross between UTF-8
 * and UTF-16 where the command line is read and its usage shown. The folder dialog relies on the
 * COM apartment that BeginWindowProgram sets up on the same thread. Apart from the cached lookup
 * of one system function, nothing is kept here between calls.
 */
#include "ui_common/win/window_program_win.h"

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstdio>
#include <vector>

#include "ui_common/core/start_words.h"
#include "ui_common/win/status_line_win.h"
#include "ui_common/win/wide_text.h"

namespace ui_common {

int Scaled(HWND window, int pixels) {
  // GetDpiForWindow: Windows 10 1607 and later; earlier systems scale the
  // whole desktop alike.
  using DpiForWindow = UINT(WINAPI*)(HWND);
  static const auto dpi_for_window = reinterpret_cast<DpiForWindow>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  UINT dpi = dpi_for_window && window ? dpi_for_window(window) : 0;
  // Zero covers a system without the function, a null window and an invalid one; the screen's own
  // value then serves.
  if (dpi == 0) {
    HDC screen = GetDC(nullptr);
    dpi = static_cast<UINT>(GetDeviceCaps(screen, LOGPIXELSX));
    ReleaseDC(nullptr, screen);
  }
  // MulDiv rounds to the nearest: 11 pixels at 120 dots per inch are 13.75, so 14.
  return MulDiv(pixels, static_cast<int>(dpi), 96);
}

HWND MakeTooltips(HWND owner) {
  HWND tooltips = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                                  WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
  // Setting a maximum width also lets long texts wrap onto further lines.
  SendMessageW(tooltips, TTM_SETMAXTIPWIDTH, 0, 1000);
  return tooltips;
}

// The first call for a tool adds it and later ones replace its text, so callers needn't track
// which tools are known.
void SetTooltip(HWND tooltips, HWND owner, HWND tool, const std::wstring& text) {
  TOOLINFOW info{};
  info.cbSize = sizeof(info);
  info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  info.hwnd = owner;
  info.uId = reinterpret_cast<UINT_PTR>(tool);
  info.lpszText = const_cast<wchar_t*>(text.c_str());
  TOOLINFOW known = info;
  // Only the tool's existence is asked for; with the pointer left in, the query could write the
  // old text into the caller's const string.
  known.lpszText = nullptr;
  if (SendMessageW(tooltips, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&known))) {
    SendMessageW(tooltips, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
  } else {
    SendMessageW(tooltips, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
  }
}

// Loaded without LR_SHARED, so the caller owns the icon and frees it with DestroyIcon.
HICON LoadIconSized(int id, int size) {
  return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_ICON,
                                       size, size, LR_DEFAULTCOLOR));
}

// A failure at any step also gives "", so callers can't tell it from a cancel.
std::wstring ChooseFolderDialog(HWND owner) {
  std::wstring chosen;
  IFileOpenDialog* dialog = nullptr;
  if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IFileOpenDialog, reinterpret_cast<void**>(&dialog)))) {
    return chosen;
  }
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  // Added to the dialog's default options instead of replacing them. FOS_FORCEFILESYSTEM keeps out
  // virtual folders, which have no path for SIGDN_FILESYSPATH to return.
  dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
  if (SUCCEEDED(dialog->Show(owner))) {
    IShellItem* item = nullptr;
    if (SUCCEEDED(dialog->GetResult(&item))) {
      wchar_t* path = nullptr;
      if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
        chosen = path;
        CoTaskMemFree(path);
      }
      item->Release();
    }
  }
  dialog->Release();
  return chosen;
}

std::wstring WindowText(HWND window) {
  const int length = GetWindowTextLengthW(window);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const int got = GetWindowTextW(window, text.data(), length + 1);
  // Cut to what was really copied, since the length asked for beforehand may be larger than the
  // text; this also drops the terminator.
  text.resize(static_cast<size_t>(got > 0 ? got : 0));
  return text;
}

StartPath ReadStartPath(const char* usage) {
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  // Starts at 1 because the first word is the program itself.
  for (int i = 1; i < count; ++i) arguments.push_back(Utf8(words[i]));
  LocalFree(words);
  const StartWords start = ReadStartWords(arguments, usage);
  StartPath result;
  if (start.exit_status) {
    result.exit_status = *start.exit_status;
    HANDLE handle = GetStdHandle(start.usage_to_stdout ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    DWORD written = 0;
    // A handle that exists but can't be written to leads to the box as well.
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
        !WriteFile(handle, start.usage_line.data(), static_cast<DWORD>(start.usage_line.size()),
                   &written, nullptr)) {
      // Started from a shortcut: no standard handles.
      MessageBoxW(nullptr, Wide(start.usage_line).c_str(), Wide(usage).c_str(),
                  MB_OK | (start.usage_to_stdout ? MB_ICONINFORMATION : MB_ICONERROR));
    }
    return result;
  }
  result.path = Wide(start.path);
  return result;
}

int RunDialogLoop(HWND dialog, HACCEL accelerators) {
  MSG message;
  // WM_QUIT makes GetMessageW return 0, which ends the loop with the exit code in wParam.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    // The window's shortcuts work wherever the focus is in it.
    if (accelerators && (message.hwnd == dialog || IsChild(dialog, message.hwnd)) &&
        TranslateAcceleratorW(dialog, accelerators, &message)) {
      continue;
    }
    // IsDialogMessageW has already dispatched what it handles; going on would deliver the message
    // twice.
    if (IsDialogMessageW(dialog, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}

void BeginWindowProgram(DWORD control_classes) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  INITCOMMONCONTROLSEX controls{sizeof(controls), control_classes};
  InitCommonControlsEx(&controls);
  // Needed before a dialog whose template names the class is created, as an unknown control class
  // makes that creation fail.
  RegisterStatusLine();
}

}  // namespace ui_common
