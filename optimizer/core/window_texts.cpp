/*
 * Builds the windows' Russian strings by plain concatenation. The two error builders fill
 * ErrorTexts by position, the Russian message first and the English details second.
 */
#include "optimizer/core/window_texts.h"

namespace ostrina {

std::string StopHint() { return std::string("Остановить (") + kStopKeys + ")"; }

std::string RunQuestionText(int found, const std::string& folder) {
  std::string shown = folder;
  // The length is tested before back(), so an empty folder is safe to pass and "/" stays. The size
  // 3 test keeps a drive root: "C:\dir\\" becomes "C:\dir", while "C:\\" loses one backslash and
  // stops at "C:\".
  while (shown.size() > 1 && (shown.back() == '/' || shown.back() == '\\') &&
         !(shown.size() == 3 && shown[1] == ':')) {
    shown.pop_back();
  }
  return "Найдено " + std::to_string(found) + " файлов в " + shown + ". Оптимизировать?";
}

std::string KeepCopiesText() { return "Сохранить &копии оригиналов в папке…"; }

ErrorTexts NotAFolderTexts(const std::string& path, bool exists) {
  return {
      "Не удалось открыть папку " + path + ": " + (exists ? "это не папка" : "папка не найдена") +
          ".",
      "Cannot open folder " + path + ": " + (exists ? "not a folder" : "no such file or folder")};
}

ErrorTexts BackupInsideTexts(const std::string& backup, const std::string& folder) {
  return {"Папка для копий " + backup + " лежит внутри " + folder + ": выберите папку вне её.",
          backup + ": the backup folder must lie outside " + folder};
}

std::string ProgressText(int handled, int found) {
  return std::to_string(handled) + " из " + std::to_string(found);
}

std::string WidestProgress(int found) { return ProgressText(found, found); }

}  // namespace ostrina
