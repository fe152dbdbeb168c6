/*
 * Turns an exception into Qt strings and shows message and details in a modal box, returning once
 * the user has closed it.
 */
#include "ui_common/error_box.h"

#include <QCoreApplication>
#include <QMessageBox>

#include "ui_common/core/error_text.h"

namespace ui_common {

ErrorText ErrorTextOf(const std::exception& error) {
  const ErrorWords words = ErrorWordsOf(error);
  return {QString::fromStdString(words.message), QString::fromStdString(words.details)};
}

void ShowErrorBox(QWidget* parent, const QString& message, const QString& details) {
  QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(), message,
                  QMessageBox::Ok, parent);
  // With empty details Qt adds no button for them.
  box.setDetailedText(details);
  box.exec();
}

}  // namespace ui_common
