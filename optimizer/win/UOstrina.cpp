/*
 * Drives optimizer runs from a Win32 dialog: window messages start, stop and question a run, while
 * the work itself goes on in worker_. A joinable worker_ is the mark that a run is on, from
 * StartRun until RunFinished joins it. Log lines, status and progress come back through gathered_,
 * which ShowGathered empties into the controls. The question before rewriting arrives as a posted
 * WM_APP_RUN_ASKS, and its answer returns through answer_. A stop goes to the thread as the flag
 * stop_requested_.
 */
#include "UOstrina.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "container/utf8_path.h"
#include "optimizer/core/find_ert_files.h"
#include "optimizer/core/window_texts.h"
#include "ostrina_ids.h"
#include "ui_common/core/error_text.h"
#include "ui_common/win/error_box_win.h"
#include "ui_common/win/form_layout_win.h"
#include "ui_common/win/wide_text.h"
#include "ui_common/win/window_program_win.h"
// After the library's headers (UOstrina.h).
#include <commctrl.h>

namespace ostrina {
namespace {

using ui_common::Scaled;
using ui_common::TextHeight;
using ui_common::TextWidth;
using ui_common::Utf8;
using ui_common::Wide;

// Sizes before scaling: Arrange and the minimum size pass them through Scaled, and a new size used
// there needs the same.
constexpr int kGlyphPixels = 32;
constexpr int kClientWidth = 889;
constexpr int kClientHeight = 507;
constexpr int kLeft = 293;
constexpr int kTop = 119;
constexpr int kPanelHeight = 37;
constexpr int kButtonLeft = 8;
constexpr int kButtonTop = 3;
constexpr int kButtonWidth = 81;
constexpr int kButtonHeight = 30;
constexpr int kSpacing = 12;
constexpr int kRightMargin = 4;
constexpr int kLogFontPixels = 11;

// The question box's texts in, the answer out.
struct Question {
  std::wstring text;
  RunAnswer answer;
};

// The Question lives on the stack of the caller of DialogBoxParamW, which returns only after
// EndDialog, so the pointer stays good while the box is up. Messages such as WM_SETFONT come
// before WM_INITDIALOG, when question is still null, so code outside the cases below must not use
// it.
INT_PTR CALLBACK QuestionProc(HWND box, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* question = reinterpret_cast<Question*>(GetWindowLongPtrW(box, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(box, DWLP_USER, lparam);
      question = reinterpret_cast<Question*>(lparam);
      SetDlgItemTextW(box, IDC_QUESTION_TEXT, question->text.c_str());
      SetDlgItemTextW(box, IDC_KEEP_COPIES, Wide(KeepCopiesText()).c_str());
      SendDlgItemMessageW(box, IDC_QUESTION_ICON, STM_SETICON,
                          reinterpret_cast<WPARAM>(LoadIconW(nullptr, IDI_QUESTION)), 0);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wparam)) {
        case IDYES:
          question->answer.yes = true;
          question->answer.keep_copies = IsDlgButtonChecked(box, IDC_KEEP_COPIES) == BST_CHECKED;
          EndDialog(box, IDYES);
          return TRUE;
        // Esc and the close box arrive as IDCANCEL and count as a no. The answer stays as it was
        // made, whatever the check box shows.
        case IDNO:
        case IDCANCEL:
          EndDialog(box, IDNO);
          return TRUE;
      }
      break;
  }
  return FALSE;
}

}  // namespace

std::wstring ChooseFolder(HWND owner) {
  const std::wstring chosen = ui_common::ChooseFolderDialog(owner);
  // Callers take an empty string as a cancelled choice, so it must leave before a separator is
  // added.
  if (chosen.empty()) return chosen;
  return FolderPathWithSeparator(std::filesystem::path(chosen)).wstring();
}

TForm1::TForm1() : DialogForm(IDD_FORM1, WM_APP_RUN_START_FOLDER), gathered_(PostUpdates()) {}

TForm1::~TForm1() {
  // The thread uses members of this form, so it has to be over before they are destroyed;
  // destroying a joinable std::thread would also terminate the program.
  ui_common::StopAndJoin(worker_, stop_requested_);
  if (log_font_) DeleteObject(log_font_);
}

INT_PTR TForm1::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND:
      switch (LOWORD(wparam)) {
        case IDC_RXSPEEDBUTTON1:
          OnButton();
          break;
        case IDM_CHOOSE:
          RxSpeedButton1Click();
          break;
        case IDM_STOP:
        // Esc reaches a dialog as IDCANCEL, so here it stops the run and does not close the
        // window; with no run on StopRun does nothing.
        case IDCANCEL:
          StopRun();
          break;
      }
      return TRUE;
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      const SIZE frame = ui_common::FrameSize(dialog_);
      // The button, the option and a summary with five-digit counts.
      HWND option = GetDlgItem(dialog_, IDC_ANYCASEBOX);
      HWND status = GetDlgItem(dialog_, IDC_PANEL1CAPTION);
      // This message can come before the controls exist. The fixed part of the width is 8 + 81 + 2
      // * 12 + 4 + 20 = 137 before scaling, the 20 being what Arrange also adds to the option's
      // text; the frame turns the client size into a window size.
      if (option && status) {
        info->ptMinTrackSize.x =
            Scaled(dialog_, kButtonLeft + kButtonWidth + 2 * kSpacing + kRightMargin + 20) +
            TextWidth(option, ui_common::WindowText(option)) +
            TextWidth(status, Wide(SummaryText(RunCounts{99999, 99999, 0, 0, 0}))) + frame.cx;
      }
      // Three panel heights, 111 before scaling, leave two of them, 74, for the log.
      info->ptMinTrackSize.y = Scaled(dialog_, kPanelHeight * 3) + frame.cy;
      return TRUE;
    }
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      MakeFonts();
      // This also empties the progress text and its remembered width; during a run the next
      // progress update fills them again.
      SetRunning(worker_.joinable());  // the glyph at the new scale
      ui_common::MoveToSuggested(dialog_, *suggested);
      return TRUE;
    }
    case WM_CTLCOLORSTATIC:
      // The log is read-only, yet white as a text to read and copy.
      if (reinterpret_cast<HWND>(lparam) == GetDlgItem(dialog_, IDC_MEMO1)) {
        SetBkColor(reinterpret_cast<HDC>(wparam), GetSysColor(COLOR_WINDOW));
        SetTextColor(reinterpret_cast<HDC>(wparam), GetSysColor(COLOR_WINDOWTEXT));
        // For this message a dialog procedure returns the brush handle itself, not TRUE. System
        // colour brushes belong to the system and are not deleted.
        return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_WINDOW));
      }
      return FALSE;
    case WM_APP_RUN_ASKS: {
      // The string was allocated by the run's thread and belongs to this message. AskToGo shows
      // modal boxes, during which other messages are handled here, so the string is deleted only
      // after it returns.
      auto* folder = reinterpret_cast<std::string*>(lparam);
      AskToGo(static_cast<int>(wparam), *folder);
      delete folder;
      return TRUE;
    }
  }
  return FALSE;
}

void TForm1::FormCreate() {
  ui_common::SetProgramIcons(dialog_);
  MakeFonts();
  // The log holds what a run shows, however long.
  SendDlgItemMessageW(dialog_, IDC_MEMO1, EM_SETLIMITTEXT, 0, 0);
  SetDlgItemTextW(dialog_, IDC_ANYCASEBOX, Wide(kAnyCaseOption).c_str());
  tooltips_ = ui_common::MakeTooltips(dialog_);
  ui_common::SetTooltip(tooltips_, dialog_, GetDlgItem(dialog_, IDC_ANYCASEBOX),
                        Wide(kAnyCaseHint));
  // Needs tooltips_, so it follows MakeTooltips. Its own Arrange works with the size before
  // PlaceInWorkArea, hence the second Arrange below.
  SetRunning(false);
  ui_common::PlaceInWorkArea(dialog_, kLeft, kTop, kClientWidth, kClientHeight);
  Arrange();
}

void TForm1::MakeFonts() {
  ui_common::SetTahomaFont(dialog_, IDC_MEMO1, kLogFontPixels, log_font_);
}

// The log above the panel; in the panel from the left the button, the
// option, the status (all the free width) and the progress.
void TForm1::Arrange() {
  if (!dialog_) return;
  RECT client;
  GetClientRect(dialog_, &client);
  const auto s = [this](int pixels) { return Scaled(dialog_, pixels); };
  HWND option = GetDlgItem(dialog_, IDC_ANYCASEBOX);
  HWND status = GetDlgItem(dialog_, IDC_PANEL1CAPTION);
  HWND progress = GetDlgItem(dialog_, IDC_PROGRESS);
  const int panel_top = std::max<int>(0, client.bottom - s(kPanelHeight));
  // The controls of the row are centred on this line. Unscaled, a client height of 507 gives
  // panel_top 470 and row_middle 470 + 3 + 15 = 488, so the option starts at 478.
  const int row_middle = panel_top + s(kButtonTop) + s(kButtonHeight) / 2;
  const int text_height = TextHeight(status);
  const int option_width = TextWidth(option, ui_common::WindowText(option)) + s(20);
  const bool progress_shown = IsWindowVisible(progress);
  const int progress_width =
      progress_shown
          ? std::max(widest_progress_, TextWidth(progress, ui_common::WindowText(progress)))
          : 0;
  // Collects the five moves so that they are applied together. DeferWindowPos may return a
  // different handle, which must replace the old one, or null on failure, after which the
  // remaining moves and the final call are skipped.
  HDWP moves = BeginDeferWindowPos(5);
  const auto move = [&](HWND control, int x, int y, int width, int height) {
    if (control && moves) {
      moves = DeferWindowPos(moves, control, nullptr, x, y, std::max(0, width), std::max(0, height),
                             SWP_NOZORDER | SWP_NOACTIVATE);
    }
  };
  move(GetDlgItem(dialog_, IDC_MEMO1), 0, 0, client.right, panel_top);
  int x = s(kButtonLeft);
  move(GetDlgItem(dialog_, IDC_RXSPEEDBUTTON1), x, panel_top + s(kButtonTop), s(kButtonWidth),
       s(kButtonHeight));
  x += s(kButtonWidth) + s(kSpacing);
  move(option, x, row_middle - s(10), option_width, s(20));
  x += option_width + s(kSpacing);
  const int right = client.right - s(kRightMargin);
  const int gap = progress_shown ? s(kSpacing) : 0;
  // Unscaled, with a client width of 889 and an option_width of 120, x is 233 and right is 885:
  // the status gets 652 while the progress is hidden, and 580 beside a progress 60 wide. A
  // negative width becomes 0 in move.
  move(status, x, row_middle - text_height / 2, right - progress_width - gap - x, text_height);
  move(progress, right - progress_width, row_middle - text_height / 2, progress_width, text_height);
  if (moves) EndDeferWindowPos(moves);
  InvalidateRect(dialog_, nullptr, TRUE);
}

// Relies on its argument and not on worker_: StartRun calls it before the thread exists.
void TForm1::SetRunning(bool running) {
  // While a run is on the button is the stop button.
  const int size = Scaled(dialog_, kGlyphPixels);
  SendDlgItemMessageW(dialog_, IDC_RXSPEEDBUTTON1, BM_SETIMAGE, IMAGE_ICON,
                      reinterpret_cast<LPARAM>(
                          ui_common::LoadIconSized(running ? IDI_STOP : IDI_FOLDER_OPEN, size)));
  ui_common::SetTooltip(tooltips_, dialog_, GetDlgItem(dialog_, IDC_RXSPEEDBUTTON1),
                        Wide(running ? StopHint() : std::string(kChooseKeys)));
  HWND progress = GetDlgItem(dialog_, IDC_PROGRESS);
  SetWindowTextW(progress, L"");
  ShowWindow(progress, running ? SW_SHOW : SW_HIDE);
  widest_progress_ = 0;
  // StartRun reads the option once, so a change during a run would have no effect on it.
  EnableWindow(GetDlgItem(dialog_, IDC_ANYCASEBOX), !running);
  Arrange();
}

void TForm1::OnButton() {
  if (worker_.joinable()) {
    StopRun();
  } else {
    RxSpeedButton1Click();
  }
}

void TForm1::RxSpeedButton1Click() {
  // IDM_CHOOSE comes here directly even during a run, and assigning a new thread to a joinable
  // worker_ would terminate the program.
  if (worker_.joinable()) return;
  // A cancelled choice keeps the last run's log and status.
  const std::wstring folder = ChooseFolder(dialog_);
  if (folder.empty()) return;
  SetDlgItemTextW(dialog_, IDC_MEMO1, L"");
  SetStatus(std::string());
  StartRun(std::filesystem::path(folder));
}

void TForm1::RunFolder(const std::wstring& folder) {
  if (worker_.joinable()) return;
  SetDlgItemTextW(dialog_, IDC_MEMO1, L"");
  SetStatus(std::string());
  // Tells two refusals apart: no attributes could be read for the path, or it names something that
  // is not a folder.
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    // The dialog offers only folders; a path of a command line may name none.
    const ErrorTexts texts = NotAFolderTexts(Utf8(folder), attributes != INVALID_FILE_ATTRIBUTES);
    ui_common::ShowErrorBox(dialog_, kApplicationName, texts.message, texts.details);
    return;
  }
  // As the dialog gives it: absolute, with one trailing separator.
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(folder), error);
  // On an error absolute() returns an empty path, so the folder is used as it was given.
  if (error) absolute = std::filesystem::path(folder);
  StartRun(FolderPathWithSeparator(absolute));
}

void TForm1::StartRun(const std::filesystem::path& folder) {
  RunOptions options;
  // Read here and copied into the thread, which must not touch the controls.
  options.any_case = IsDlgButtonChecked(dialog_, IDC_ANYCASEBOX) == BST_CHECKED;
  // Cleared before the thread starts: a stop left from the last run would end this one, and
  // clearing it later could lose a new stop.
  stop_requested_ = false;
  SetRunning(true);
  // A failure ends the run at the failing file: its path stays in the
  // status line.
  worker_ = StartRunThread([this, folder, options] {
    WindowRunView view(stop_requested_, gathered_, answer_,
                       [this](int found, const std::string& shown) {
                         // Posting does not wait, so the text goes as a heap copy that Handle
                         // deletes.
                         PostMessageW(dialog_, WM_APP_RUN_ASKS, static_cast<WPARAM>(found),
                                      reinterpret_cast<LPARAM>(new std::string(shown)));
                       });
    RunOptimization(folder, view, options);
  });
}

void TForm1::AskToGo(int found, const std::string& folder_utf8) {
  GoDialogs dialogs;
  dialogs.question = [this](const std::string& text) {
    Question question{Wide(text), {}};
    DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_RUN_QUESTION), dialog_,
                    QuestionProc, reinterpret_cast<LPARAM>(&question));
    return question.answer;
  };
  dialogs.choose_backup = [this] { return Utf8(ChooseFolder(dialog_)); };
  dialogs.error = [this](const ErrorTexts& error) {
    ui_common::ShowErrorBox(dialog_, kApplicationName, error.message, error.details);
  };
  // The run's thread waits for this answer, so each way through this method must reach Give. The
  // qualified name is needed because the member AskToGo hides the function of the namespace.
  answer_.Give(ostrina::AskToGo(found, folder_utf8, dialogs, stop_requested_));
}

void TForm1::ShowGathered() {
  ui_common::UpdateBatch::Taken taken = gathered_.Take();
  HWND memo = GetDlgItem(dialog_, IDC_MEMO1);
  if (!taken.lines.empty()) {
    std::wstring text;
    // Line breaks go before lines, not after them: "a" and "b" in an empty log give "a\r\nb", and
    // a later "c" adds "\r\nc", so the log has no empty last line.
    const bool first = GetWindowTextLengthW(memo) == 0;
    for (size_t i = 0; i < taken.lines.size(); ++i) {
      if (!(first && i == 0)) text += L"\r\n";
      text += Wide(taken.lines[i]);
    }
    ui_common::AppendText(memo, text);
  }
  if (taken.status) SetStatus(*taken.status);
  if (taken.progress) {
    HWND progress = GetDlgItem(dialog_, IDC_PROGRESS);
    // Room for the widest count of the run, so that no digit is cut off.
    const int widest = TextWidth(progress, Wide(WidestProgress(taken.progress->second)));
    const bool wider = widest > widest_progress_;
    widest_progress_ = std::max(widest_progress_, widest);
    SetWindowTextW(progress,
                   Wide(ProgressText(taken.progress->first, taken.progress->second)).c_str());
    // A new layout is made only when the room grows, not for each count, and after the text is
    // set, since Arrange measures it too.
    if (wider) Arrange();
    // Paints the count at once; a normal paint message would wait until the queue is otherwise
    // empty.
    UpdateWindow(progress);
  }
}

void TForm1::RunFinished(const ui_common::ErrorWords* failure) {
  // Posted after everything the run handed over, so the log and the status
  // line are complete here.
  if (worker_.joinable()) worker_.join();
  // Takes what is still gathered, so that the error box appears over a complete log.
  ShowGathered();
  if (failure)
    ui_common::ShowErrorBox(dialog_, kApplicationName, failure->message, failure->details);
  SetRunning(false);
  // Comes after the join, so RunGoing() is already false here.
  CloseIfPending();
}

void TForm1::StopRun() {
  // Only asks: worker_ stays joinable and the window keeps its running look until RunFinished.
  if (worker_.joinable()) stop_requested_ = true;
}

void TForm1::SetStatus(const std::string& utf8) {
  SetDlgItemTextW(dialog_, IDC_PANEL1CAPTION, Wide(utf8).c_str());
}

}  // namespace ostrina
