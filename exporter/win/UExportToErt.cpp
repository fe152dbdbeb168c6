#include "UExportToErt.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <utility>

#include "container/text.h"
#include "exporter/core/catalogue.h"
#include "exporter/core/export.h"
#include "exporter/core/window_texts.h"
#include "karvel_ids.h"
#include "ui_common/win/error_box_win.h"
#include "ui_common/win/form_layout_win.h"
#include "ui_common/win/wide_text.h"
#include "ui_common/win/window_program_win.h"
// After the library's headers (UExportToErt.h).
#include <commctrl.h>
#include <commdlg.h>

namespace karvel {
namespace {

using ui_common::Scaled;
using ui_common::TextHeight;
using ui_common::TextWidth;
using ui_common::Wide;

constexpr int kGlyphPixels = 32;

// The controls' places in the panel (resources/karvel.ui), at 96 dots per
// inch, from the panel's top left corner.
struct Place {
  int id, x, y, width, height;
};
constexpr Place kButtons[] = {{IDC_RXSPEEDBUTTON1, 17, 6, 70, 35},
                              {IDC_RXSPEEDBUTTON3, 113, 6, 70, 35},
                              {IDC_RXSPEEDBUTTON4, 206, 6, 70, 35},
                              {IDC_RXSPEEDBUTTON2, 301, 6, 70, 35}};
constexpr Place kOption{IDC_CHECKBOX1, 392, 13, 129, 20};
constexpr int kBorder = 2;  // around the list and the panel
constexpr int kClientWidth = 1024;
constexpr int kClientHeight = 640;
constexpr int kLeft = 174;
constexpr int kTop = 148;

std::wstring Text(HWND control) { return ui_common::WindowText(control); }

}  // namespace

class TForm1::CatalogueListView : public CatalogueView {
 public:
  explicit CatalogueListView(TForm1& form) : form_(form) {}

  void ClearList() override {
    form_.entries_.clear();
    SendDlgItemMessageW(form_.dialog_, IDC_CHLB, LVM_DELETEALLITEMS, 0, 0);
  }
  void AppendEntry(const std::string& entry_cp1251) override {
    std::wstring text = Wide(container::Cp1251ToUtf8(entry_cp1251));
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = static_cast<int>(form_.entries_.size());
    item.pszText = text.data();
    form_.entries_.push_back(entry_cp1251);
    SendDlgItemMessageW(form_.dialog_, IDC_CHLB, LVM_INSERTITEMW, 0,
                        reinterpret_cast<LPARAM>(&item));
  }
  void SetCaption(const std::string& caption_utf8) override {
    SetWindowTextW(form_.dialog_, Wide(caption_utf8).c_str());
  }
  void ShowNotice(const std::string& text_utf8) override {
    ui_common::ShowNoticeBox(form_.dialog_, kApplicationName, text_utf8);
  }
  // As a click on the check-all button.
  void CheckAll() override { form_.RxSpeedButton3Click(); }

 private:
  TForm1& form_;
};

TForm1::TForm1() : DialogForm(IDD_FORM1, WM_APP_OPEN_START_FILE), gathered_(PostUpdates()) {}

TForm1::~TForm1() {
  ui_common::StopAndJoin(worker_, stop_requested_);
  if (list_font_) DeleteObject(list_font_);
  for (const auto& [button, glyph] : glyphs_) {
    if (glyph) DestroyIcon(glyph);
  }
}

INT_PTR TForm1::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND:
      OnCommand(LOWORD(wparam));
      return TRUE;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lparam);
      if (header->idFrom == IDC_CHLB && header->code == LVN_ITEMCHANGED) {
        const auto* change = reinterpret_cast<const NMLISTVIEW*>(lparam);
        // A mark changed while an export runs counts for the entries it has
        // not reached yet.
        if ((change->uChanged & LVIF_STATE) &&
            (change->uNewState ^ change->uOldState) & LVIS_STATEIMAGEMASK) {
          // Item -1: all of them at once (a list may tell of a change to
          // every item in one notification).
          const int first = change->iItem < 0 ? 0 : change->iItem;
          const int end = change->iItem < 0 ? ItemCount() : change->iItem + 1;
          for (int i = first; run_inputs_ && i < end; ++i) run_inputs_->SetChecked(i, IsChecked(i));
        }
      }
      return FALSE;
    }
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      // The narrowest window still holds the buttons and the whole option.
      const SIZE frame = ui_common::FrameSize(dialog_);
      HWND option = GetDlgItem(dialog_, IDC_CHECKBOX1);
      const int option_width = option
                                   ? std::max(Scaled(dialog_, kOption.width),
                                              TextWidth(option, Text(option)) + Scaled(dialog_, 20))
                                   : 0;
      info->ptMinTrackSize.x =
          Scaled(dialog_, kOption.x + kStatusGap + 2 * kBorder) + option_width + frame.cx;
      info->ptMinTrackSize.y = Scaled(dialog_, kPanelHeight * 3) + frame.cy;
      return TRUE;
    }
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      MakeFonts();
      for (const auto& [button, icon] : std::map<int, int>(glyph_ids_)) SetGlyph(button, icon);
      ui_common::MoveToSuggested(dialog_, *suggested);
      return TRUE;
    }
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(dialog_, &paint);
      FrameRect(dc, &panel_, GetSysColorBrush(COLOR_WINDOWFRAME));
      EndPaint(dialog_, &paint);
      return TRUE;
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
      if (item->CtlType != ODT_BUTTON) return FALSE;
      DrawGlyphButton(*item);
      return TRUE;
    }
    case WM_CTLCOLORDLG:
      return reinterpret_cast<INT_PTR>(background_);
    case WM_CTLCOLORSTATIC: {
      if (reinterpret_cast<HWND>(lparam) == GetDlgItem(dialog_, IDC_MEMO1)) return FALSE;
      SetBkMode(reinterpret_cast<HDC>(wparam), TRANSPARENT);
      return reinterpret_cast<INT_PTR>(background_);
    }
    case WM_CTLCOLORBTN:
      return reinterpret_cast<INT_PTR>(background_);
  }
  return FALSE;
}

void TForm1::OnCommand(int id) {
  switch (id) {
    case IDC_RXSPEEDBUTTON1:
    case IDM_CHOOSE:
      Button1Click();
      break;
    case IDC_RXSPEEDBUTTON3:
    case IDM_CHECK_ALL:
      RxSpeedButton3Click();
      break;
    case IDC_RXSPEEDBUTTON4:
    case IDM_UNCHECK_ALL:
      RxSpeedButton4Click();
      break;
    case IDC_RXSPEEDBUTTON2:
      OnExportButton();
      break;
    case IDM_EXPORT:  // Ctrl+E exports; it never stops a run, which Esc does
      Button2Click();
      break;
    case IDC_CHECKBOX1:
      if (run_inputs_) {
        run_inputs_->pictures = IsDlgButtonChecked(dialog_, IDC_CHECKBOX1) == BST_CHECKED;
      }
      break;
    case IDM_STOP:
    case IDCANCEL:  // Esc where the dialog's keyboard sees it first
      StopExport();
      break;
  }
}

void TForm1::FormCreate() {
  background_ = GetSysColorBrush(COLOR_GRADIENTACTIVECAPTION);
  ui_common::SetProgramIcons(dialog_);
  HWND list = GetDlgItem(dialog_, IDC_CHLB);
  SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT,
               LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
  LVCOLUMNW column{};
  column.mask = LVCF_WIDTH;
  column.cx = Scaled(dialog_, kClientWidth);
  SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
  MakeFonts();
  SetDlgItemTextW(dialog_, IDC_MEMO1, L"Memo1");
  tooltips_ = ui_common::MakeTooltips(dialog_);
  const struct {
    int id;
    ButtonHint hint;
    int icon;
  } buttons[] = {{IDC_RXSPEEDBUTTON1, kChooseButton, IDI_FOLDER},
                 {IDC_RXSPEEDBUTTON3, kCheckAllButton, IDI_CHECK_ALL},
                 {IDC_RXSPEEDBUTTON4, kUncheckAllButton, IDI_UNCHECK_ALL},
                 {IDC_RXSPEEDBUTTON2, kExportButton, IDI_EXPORT}};
  for (const auto& button : buttons) {
    SetGlyph(button.id, button.icon);
    ui_common::SetTooltip(tooltips_, dialog_, GetDlgItem(dialog_, button.id),
                          Wide(HintWithKeys(button.hint)));
  }
  // The window opens at its place and size (at 96 dots per inch: left 174,
  // top 148, a client area of 1024 x 640), inside the screen's work area.
  ui_common::PlaceInWorkArea(dialog_, kLeft, kTop, kClientWidth, kClientHeight);
  // The window is drawn at 240/255 opacity where the system can; elsewhere
  // it stays opaque.
  SetWindowLongPtrW(dialog_, GWL_EXSTYLE, GetWindowLongPtrW(dialog_, GWL_EXSTYLE) | WS_EX_LAYERED);
  SetLayeredWindowAttributes(dialog_, 0, kWindowAlpha, LWA_ALPHA);
  Arrange();
}

void TForm1::MakeFonts() {
  ui_common::SetTahomaFont(dialog_, IDC_CHLB, kListFontPixels, list_font_);
}

void TForm1::SetGlyph(int control, int icon) {
  glyph_ids_[control] = icon;
  HICON& glyph = glyphs_[control];
  if (glyph) DestroyIcon(glyph);
  glyph = ui_common::LoadIconSized(icon, Scaled(dialog_, kGlyphPixels));
  InvalidateRect(GetDlgItem(dialog_, control), nullptr, TRUE);
}

void TForm1::DrawGlyphButton(const DRAWITEMSTRUCT& item) {
  RECT rect = item.rcItem;
  FillRect(item.hDC, &rect, background_);
  const bool pressed = item.itemState & ODS_SELECTED;
  if (pressed) DrawEdge(item.hDC, &rect, BDR_SUNKENOUTER, BF_RECT);
  const auto found = glyphs_.find(static_cast<int>(item.CtlID));
  if (found != glyphs_.end() && found->second) {
    const int size = Scaled(dialog_, kGlyphPixels);
    const int shift = pressed ? 1 : 0;
    const int x = (rect.left + rect.right - size) / 2 + shift;
    const int y = (rect.top + rect.bottom - size) / 2 + shift;
    if (item.itemState & ODS_DISABLED) {
      DrawStateW(item.hDC, nullptr, nullptr, reinterpret_cast<LPARAM>(found->second), 0, x, y, size,
                 size, DST_ICON | DSS_DISABLED);
    } else {
      DrawIconEx(item.hDC, x, y, found->second, size, size, 0, nullptr, DI_NORMAL);
    }
  }
  if (item.itemState & ODS_FOCUS) {
    RECT focus = rect;
    InflateRect(&focus, -2, -2);
    DrawFocusRect(item.hDC, &focus);
  }
}

// The list above the panel; in the panel the buttons and the option at
// their places, the status right of the option while a count fits whole
// beside them, else on a row of its own under them, so that a count is
// never cut and a path only shortened.
void TForm1::Arrange() {
  if (!dialog_) return;
  RECT client;
  GetClientRect(dialog_, &client);
  const auto s = [this](int pixels) { return Scaled(dialog_, pixels); };
  HWND status = GetDlgItem(dialog_, IDC_PANEL1CAPTION);
  HWND progress = GetDlgItem(dialog_, IDC_PROGRESS);
  HWND option = GetDlgItem(dialog_, IDC_CHECKBOX1);
  // Where "MS Sans Serif" falls back to a wider font, the option's caption
  // would be cut: the box keeps its place and grows to the right instead.
  const int option_width = std::max(s(kOption.width), TextWidth(option, Text(option)) + s(20));
  const int status_left = s(kOption.x + kStatusGap) + option_width;
  const int panel_width = client.right - 2 * s(kBorder);
  const int wanted = TextWidth(status, Wide(kWidestCountStatus));
  const bool own_row = panel_width - 2 - status_left - s(kStatusRowMargin) < wanted;
  const int row = TextHeight(status) + s(kStatusRowMargin);
  const int panel_height = s(kPanelHeight) + (own_row ? row : 0);
  const int panel_left = s(kBorder);
  const int panel_top = std::max<int>(s(kBorder), client.bottom - s(kBorder) - panel_height);

  HDWP moves = BeginDeferWindowPos(12);
  const auto move = [&](HWND control, int x, int y, int width, int height) {
    if (control && moves) {
      moves = DeferWindowPos(moves, control, nullptr, x, y, std::max(0, width), std::max(0, height),
                             SWP_NOZORDER | SWP_NOACTIVATE);
    }
  };
  HWND list = GetDlgItem(dialog_, IDC_CHLB);
  move(list, s(kBorder), s(kBorder), client.right - 2 * s(kBorder), panel_top - s(kBorder));
  panel_ = {panel_left, panel_top, panel_left + panel_width, panel_top + panel_height};
  for (const Place& place : kButtons) {
    move(GetDlgItem(dialog_, place.id), panel_left + s(place.x), panel_top + s(place.y),
         s(place.width), s(place.height));
  }
  move(option, panel_left + s(kOption.x), panel_top + s(kOption.y), option_width,
       s(kOption.height));
  const bool progress_shown = IsWindowVisible(progress);
  const int progress_width = progress_shown ? TextWidth(progress, Text(progress)) : 0;
  const int text_height = TextHeight(status);
  int left, top, right;
  if (own_row) {
    left = panel_left + s(kStatusRowMargin);
    top = panel_top + s(kPanelHeight) - 1;
    right = panel_left + panel_width - s(kStatusRowMargin);
  } else {
    left = panel_left + status_left;
    top = panel_top + (s(kPanelHeight) - text_height) / 2;
    right = panel_left + panel_width - s(kStatusRowMargin);
  }
  const int gap = progress_shown ? s(kStatusGap) : 0;
  move(status, left, top, right - left - progress_width - gap, text_height);
  move(progress, right - progress_width, top, progress_width, text_height);
  if (moves) EndDeferWindowPos(moves);
  // The one column takes the list's whole width.
  RECT list_rect;
  GetClientRect(list, &list_rect);
  SendMessageW(list, LVM_SETCOLUMNWIDTH, 0, list_rect.right);
  InvalidateRect(dialog_, nullptr, TRUE);
}

void TForm1::Button1Click() {
  if (export_running_) return;
  const OpenDialogTexts texts = MetadataDialogTexts();
  // "name\0pattern\0\0"
  std::wstring filter = Wide(texts.filter_name);
  filter.push_back(L'\0');
  filter += Wide(texts.filter_pattern);
  filter.push_back(L'\0');
  const std::wstring title = Wide(texts.title);
  const std::wstring suffix = Wide(texts.default_suffix);
  std::vector<wchar_t> file(32768, L'\0');
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof(dialog);
  dialog.hwndOwner = dialog_;
  dialog.lpstrFilter = filter.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.lpstrInitialDir = last_folder_.empty() ? nullptr : last_folder_.c_str();
  dialog.lpstrTitle = title.c_str();
  dialog.lpstrDefExt = suffix.c_str();
  dialog.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY |
                 OFN_NOCHANGEDIR | OFN_LONGNAMES | OFN_ENABLESIZING;
  // A cancelled choice keeps everything, the staged pictures too: the
  // build removes them once a new file has been chosen.
  if (!GetOpenFileNameW(&dialog)) return;
  OpenConfiguration(file.data());
}

void TForm1::OpenConfiguration(const std::wstring& file) {
  if (export_running_) return;
  // A path given on a command line is taken from the current folder.
  std::error_code error;
  std::filesystem::path chosen = std::filesystem::absolute(std::filesystem::path(file), error);
  if (error) chosen = std::filesystem::path(file);
  last_folder_ = chosen.parent_path().wstring();
  // The previous configuration's run says nothing about this one.
  SetStatus(std::string());
  // The list is drawn once, when it is whole: a list of thousands of
  // entries redrawn at each insertion takes a minute.
  HWND list = GetDlgItem(dialog_, IDC_CHLB);
  SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  try {
    CatalogueListView view(*this);
    BuildCatalogue(state_, chosen, view);
  } catch (const std::exception& failure) {
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
    ShowError(ui_common::ErrorWordsOf(failure));
    return;
  }
  SendMessageW(list, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(list, nullptr, TRUE);
}

void TForm1::OnExportButton() {
  if (export_running_) {
    StopExport();
  } else {
    Button2Click();
  }
}

void TForm1::Button2Click() {
  if (export_running_) return;
  // A run's status tells of that run alone, also when it fails early; an
  // empty list runs nothing and leaves the status as it is.
  const int count = ItemCount();
  if (count > 0) SetStatus(std::string());
  run_inputs_ = std::make_shared<ExportInputs>();
  for (int i = 0; i < count; ++i) run_inputs_->checked.push_back(IsChecked(i) ? 1 : 0);
  run_inputs_->pictures = IsDlgButtonChecked(dialog_, IDC_CHECKBOX1) == BST_CHECKED;
  SetBusy(true);
  std::vector<std::string> entries(entries_.begin(), entries_.begin() + count);
  worker_ = StartRunThread([this, entries = std::move(entries), inputs = run_inputs_]() mutable {
    WindowExportView view(std::move(entries), *inputs, stop_requested_, gathered_);
    ExportRun(state_, view);
  });
}

void TForm1::ExportFinished(const ui_common::ErrorWords* failure) {
  // Posted after everything the run handed over, so the status line is
  // complete here.
  if (worker_.joinable()) worker_.join();
  ShowGathered();
  run_inputs_.reset();
  SetBusy(false);
  if (failure) ShowError(*failure);
  CloseIfPending();
}

void TForm1::ShowGathered() {
  ui_common::UpdateBatch::Taken taken = gathered_.Take();
  if (!taken.lines.empty()) {
    HWND memo = GetDlgItem(dialog_, IDC_MEMO1);
    std::wstring text;
    for (const std::string& line : taken.lines) text += L"\r\n" + Wide(line);
    ui_common::AppendText(memo, text);
  }
  if (taken.status) SetStatus(*taken.status);
  if (taken.progress && export_running_)
    ShowProgress(taken.progress->first, taken.progress->second);
}

void TForm1::StopExport() {
  if (export_running_) stop_requested_ = true;
}

void TForm1::SetBusy(bool busy) {
  export_running_ = busy;
  stop_requested_ = false;
  EnableWindow(GetDlgItem(dialog_, IDC_RXSPEEDBUTTON1), !busy);
  // While a run is on the export button is the stop button.
  SetGlyph(IDC_RXSPEEDBUTTON2, busy ? IDI_STOP : IDI_EXPORT);
  ui_common::SetTooltip(tooltips_, dialog_, GetDlgItem(dialog_, IDC_RXSPEEDBUTTON2),
                        Wide(HintWithKeys(busy ? kStopButton : kExportButton)));
  run_entry_count_ = busy ? ItemCount() : 0;
  ShowWindow(GetDlgItem(dialog_, IDC_PROGRESS), busy && run_entry_count_ > 0 ? SW_SHOW : SW_HIDE);
  if (busy) {
    ShowProgress(0, 0);
  } else {
    Arrange();
  }
}

// Index -1: every item at once, in one message.
void TForm1::RxSpeedButton3Click() { SetChecked(-1, true); }

void TForm1::RxSpeedButton4Click() { SetChecked(-1, false); }

void TForm1::FormClose() { state_.Close(); }

void TForm1::SetStatus(const std::string& utf8) {
  SetDlgItemTextW(dialog_, IDC_PANEL1CAPTION, Wide(utf8).c_str());
}

void TForm1::ShowError(const ui_common::ErrorWords& words) {
  ui_common::ShowErrorBox(dialog_, kApplicationName, words.message, words.details);
}

int TForm1::ItemCount() const {
  return static_cast<int>(SendDlgItemMessageW(dialog_, IDC_CHLB, LVM_GETITEMCOUNT, 0, 0));
}

bool TForm1::IsChecked(int index) const {
  const auto state =
      SendDlgItemMessageW(dialog_, IDC_CHLB, LVM_GETITEMSTATE, index, LVIS_STATEIMAGEMASK);
  return ((state & LVIS_STATEIMAGEMASK) >> 12) == 2;
}

void TForm1::SetChecked(int index, bool on) {
  LVITEMW item{};
  item.stateMask = LVIS_STATEIMAGEMASK;
  item.state = INDEXTOSTATEIMAGEMASK(on ? 2 : 1);
  SendDlgItemMessageW(dialog_, IDC_CHLB, LVM_SETITEMSTATE, index, reinterpret_cast<LPARAM>(&item));
}

// "N из M": the files written of those the run will write if the marks of
// the entries not reached yet stay as they are now.
void TForm1::ShowProgress(int exported, int next_index) {
  std::vector<char> checked;
  const int count = std::min(run_entry_count_, ItemCount());
  for (int i = 0; i < count; ++i) checked.push_back(IsChecked(i) ? 1 : 0);
  const std::wstring text =
      Wide(ProgressText(exported, PlannedFiles(exported, next_index, checked)));
  HWND progress = GetDlgItem(dialog_, IDC_PROGRESS);
  if (Text(progress) == text) return;
  SetWindowTextW(progress, text.c_str());
  Arrange();
  UpdateWindow(progress);
}

}  // namespace karvel
