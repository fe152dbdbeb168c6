#include "ui_common/error_box.h"

#include <QCoreApplication>
#include <QMessageBox>

#include "container/error.h"

namespace ui_common {

ErrorText ErrorTextOf(const std::exception& error) {
  if (const auto* ours = dynamic_cast<const container::Error*>(&error)) {
    return {QString::fromStdString(ours->message()), QString::fromStdString(ours->details())};
  }
  return {QString::fromUtf8(error.what()), QString()};
}

void ShowErrorBox(QWidget* parent, const QString& message, const QString& details) {
  QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(), message,
                  QMessageBox::Ok, parent);
  box.setDetailedText(details);
  box.exec();
}

}  // namespace ui_common
