// Ostrina's window texts, the same in the Qt window and the Windows one.
// Texts are UTF-8.
#pragma once

#include <string>

namespace ostrina {

inline constexpr char kWindowCaption[] = "  Ostrina";
inline constexpr char kApplicationName[] = "Ostrina";
inline constexpr char kChooseKeys[] = "Ctrl+O";  // starts a run (the button's hint)
inline constexpr char kStopKeys[] = "Esc";
inline constexpr char kAnyCaseOption[] = "Любой &регистр (.ERT)";
inline constexpr char kAnyCaseHint[] =
    "Брать и файлы с расширением в верхнем или смешанном регистре: .ERT, .Ert";

// The button's hint while a run is on: "Остановить (Esc)".
std::string StopHint();

// "Найдено N файлов в <папка>. Оптимизировать?", the folder without its
// trailing separator (a root keeps its own: "/", "C:\").
std::string RunQuestionText(int found, const std::string& folder);
// The question's check box.
std::string KeepCopiesText();

// A path given without the dialog (`ostrina FOLDER`) that names no folder:
// its message and details; exists: something else is there.
struct ErrorTexts {
  std::string message;
  std::string details;
};
ErrorTexts NotAFolderTexts(const std::string& path, bool exists);
// The folder for the copies lies inside the folder to be searched.
ErrorTexts BackupInsideTexts(const std::string& backup, const std::string& folder);

// "N из M", and the widest such text of a run over `found` files.
std::string ProgressText(int handled, int found);
std::string WidestProgress(int found);

}  // namespace ostrina
