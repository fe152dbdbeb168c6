// The question Ostrina asks once the files of a run are listed, before the
// first of them is rewritten: go on or not, and whether to keep copies of
// the originals.
#pragma once

#include <QString>

class QWidget;

namespace ostrina {

struct RunAnswer {
  bool yes = false;
  bool keep_copies = false;  // the check box, read only with yes
};

// "Найдено N файлов в <папка>. Оптимизировать?", the folder without its
// trailing separator.
QString RunQuestionText(int found, const QString& folder);
// The check box's text.
QString KeepCopiesText();

// A modal question box over parent: Да (the default: Enter) and Нет (Esc),
// and the check box (Alt+К), off.
RunAnswer AskRunQuestion(QWidget* parent, const QString& text);

}  // namespace ostrina
