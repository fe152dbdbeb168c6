#include "optimizer/ui/run_question.h"

#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>

namespace ostrina {

QString RunQuestionText(int found, const QString& folder) {
  // The folder as a person names it: without the separator the run's path
  // ends in, unless it is a root ("/", "C:\\").
  QString shown = folder;
  while (shown.size() > 1 && (shown.endsWith('/') || shown.endsWith('\\')) &&
         !(shown.size() == 3 && shown[1] == ':')) {
    shown.chop(1);
  }
  return QStringLiteral("Найдено %1 файлов в %2. Оптимизировать?").arg(found).arg(shown);
}

QString KeepCopiesText() { return QStringLiteral("Сохранить &копии оригиналов в папке…"); }

RunAnswer AskRunQuestion(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Question, QStringLiteral("Ostrina"), text, QMessageBox::NoButton,
                  parent);
  QPushButton* yes = box.addButton(QStringLiteral("&Да"), QMessageBox::YesRole);
  QPushButton* no = box.addButton(QStringLiteral("&Нет"), QMessageBox::NoRole);
  box.setDefaultButton(yes);
  box.setEscapeButton(no);
  auto* keep = new QCheckBox(KeepCopiesText(), &box);
  box.setCheckBox(keep);
  box.exec();
  RunAnswer answer;
  answer.yes = box.clickedButton() == yes;
  answer.keep_copies = answer.yes && keep->isChecked();
  return answer;
}

}  // namespace ostrina
