// The one argument a window program takes: the file or folder to start with
// (`karvel FILE`, `ostrina FOLDER`, and `%f` of the desktop entries).
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace ui_common {

struct StartArgument {
  QString path;                    // "" when none was given
  std::optional<int> exit_status;  // set when the program ends at once
};

// Reads QCoreApplication::arguments() (Qt's own options already taken out).
// "--help" prints the usage line on standard output (exit 0); more than one
// argument, or an unknown option, prints it on standard error (exit 2).
// `usage` is the text after "usage: ", such as "karvel [1Cv7.MD]".
StartArgument ReadStartArgument(const QStringList& arguments, const QString& usage);

// `PROGRAM --help` answered before Qt connects to a display, so that it
// works in a terminal without one: prints the usage line and gives true.
bool AnswerHelpWithoutDisplay(int argc, char** argv, const char* usage);

}  // namespace ui_common
