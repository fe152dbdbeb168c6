/*
 * Builds the windows' texts and counts from the arguments alone, keeping no state.
 */
#include "exporter/core/window_texts.h"

namespace karvel {

std::string HintWithKeys(const ButtonHint& button) {
  return std::string(button.hint) + " (" + button.keys + ")";
}

OpenDialogTexts MetadataDialogTexts() {
  return {"Файл метаданных (*.md)", "*.md", "md", "Выбери файл метаданных (1Cv7.MD)"};
}

int PlannedFiles(int exported, int next_index, const std::vector<char>& checked) {
  int planned = exported;
  // A negative next_index counts from 0. With exported 2, next_index 3 and marks 1,1,0,1,1 the
  // result is 2 + 2 = 4.
  for (size_t i = next_index < 0 ? 0 : static_cast<size_t>(next_index); i < checked.size(); ++i) {
    planned += checked[i] ? 1 : 0;
  }
  return planned;
}

std::string ProgressText(int exported, int planned) {
  return std::to_string(exported) + " из " + std::to_string(planned);
}

}  // namespace karvel
