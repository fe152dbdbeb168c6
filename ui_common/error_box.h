// The error box of both windows: the plain words of an error first, its
// technical account (status, the library's detail) behind "Показать
// подробности".
#pragma once

#include <QString>
#include <exception>

class QWidget;

namespace ui_common {

struct ErrorText {
  QString message;  // for the user, in Russian
  QString details;  // technical; may be empty
};

// A container::Error's message and details; any other exception's text.
ErrorText ErrorTextOf(const std::exception& error);

// A modal critical box titled with the application's name.
void ShowErrorBox(QWidget* parent, const QString& message, const QString& details);

}  // namespace ui_common
