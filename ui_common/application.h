// What both programs set up before their window exists: the application's
// name, Qt's own texts (file dialogs, message box buttons) in Russian like
// every text of the windows, and no settings kept between runs.
#pragma once

#include <QString>

namespace ui_common {

// Call once after the QApplication exists. The name is the task bar title;
// no display name is set, because Qt appends it to every window title that
// does not end with it, and the captions must stay exactly as the forms set
// them.
void SetUpApplication(const QString& name);

// Loads Qt's Russian translations from the system's Qt translations folder;
// false (and Qt's English texts) when they are not installed.
bool InstallRussianQtTexts();

}  // namespace ui_common
