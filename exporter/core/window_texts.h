// Karvel's window texts and sums, the same in the Qt window and the Windows
// one: the buttons' hints and shortcuts, the file dialog's settings, the
// progress beside the status. Texts are UTF-8.
#pragma once

#include <string>
#include <vector>

namespace karvel {

// A glyph button's hint and the keys that press it, as the hint shows them.
struct ButtonHint {
  const char* hint;
  const char* keys;  // "Ctrl+O": the portable form, also Qt's key sequence text
};

inline constexpr ButtonHint kChooseButton{"Выбрать 1Cv7.MD", "Ctrl+O"};
inline constexpr ButtonHint kCheckAllButton{"Выбрать все", "Ctrl+A"};
inline constexpr ButtonHint kUncheckAllButton{"Отменить все", "Ctrl+Shift+A"};
inline constexpr ButtonHint kExportButton{"Выгрузка в ert", "Ctrl+E"};
// The export button while a run is on.
inline constexpr ButtonHint kStopButton{"Остановить выгрузку", "Esc"};

inline constexpr char kWindowCaption[] = " Karvel";
inline constexpr char kApplicationName[] = "Karvel";
inline constexpr char kPicturesOption[] = "Выгрузить картинки";

// "<hint> (<keys>)": a button's tooltip.
std::string HintWithKeys(const ButtonHint& button);

// What the file-open dialog is set to before each use.
struct OpenDialogTexts {
  std::string filter_name;     // "Файл метаданных (*.md)"
  std::string filter_pattern;  // "*.md"
  std::string default_suffix;  // "md"
  std::string title;
};
OpenDialogTexts MetadataDialogTexts();

// The files a run will have written when it ends, if the marks of the
// entries not reached yet stay as they are: `exported` so far and the
// checked ones from `next_index` on.
int PlannedFiles(int exported, int next_index, const std::vector<char>& checked);
// "N из M".
std::string ProgressText(int exported, int planned);
// The widest count the status shows: the window keeps room for it whole.
inline constexpr char kWidestCountStatus[] =
    "Остановлено: выгружено 000000 из 000000 отчетов(обработок)    ";

// Layout sizes shared by both windows, in pixels at 96 dots per inch.
inline constexpr int kPanelHeight = 44;     // one row: the buttons, the option and the status
inline constexpr int kStatusGap = 12;       // between the picture option and the status text
inline constexpr int kStatusRowMargin = 8;  // around the status on a row of its own
inline constexpr int kItemHeight = 16;      // of a list row
inline constexpr int kListFontPixels = 13;
inline constexpr int kWindowAlpha = 240;  // of 255: the window's opacity

}  // namespace karvel
