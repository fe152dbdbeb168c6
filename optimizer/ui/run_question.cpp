/*
 * Builds a modal yes/no box on the stack, runs it and turns the button clicked and the state of
 * the check box into a RunAnswer.
 */
#include "optimizer/ui/run_question.h"

#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>

namespace ostrina {

RunAnswer AskRunQuestion(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Question, QStringLiteral("Ostrina"), text, QMessageBox::NoButton,
                  parent);
  QPushButton* yes = box.addButton(QStringLiteral("&Да"), QMessageBox::YesRole);
  QPushButton* no = box.addButton(QStringLiteral("&Нет"), QMessageBox::NoRole);
  box.setDefaultButton(yes);
  box.setEscapeButton(no);
  auto* keep = new QCheckBox(QString::fromStdString(KeepCopiesText()), &box);
  box.setCheckBox(keep);
  box.exec();
  RunAnswer answer;
  answer.yes = box.clickedButton() == yes;
  // A ticked box counts only with a yes: ticking it and then pressing Esc gives false for both.
  answer.keep_copies = answer.yes && keep->isChecked();
  return answer;
}

}  // namespace ostrina
