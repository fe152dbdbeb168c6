// Ostrina, the ERT optimizer: one window, one button.
//   ostrina [FOLDER]   with a folder: its run starts at once
#include <QApplication>
#include <QIcon>
#include <QMetaObject>

#include "optimizer/ui/UOstrina.h"
#include "ui_common/application.h"
#include "ui_common/quit_on_signal.h"
#include "ui_common/start_argument.h"

int main(int argc, char** argv) {
  constexpr char kUsage[] = "ostrina [FOLDER]";
  if (ui_common::AnswerHelpWithoutDisplay(argc, argv, kUsage)) return 0;
  QApplication app(argc, argv);
  const ui_common::StartArgument start =
      ui_common::ReadStartArgument(QApplication::arguments(), QString::fromLatin1(kUsage));
  if (start.exit_status) return *start.exit_status;
  ui_common::SetUpApplication(QStringLiteral("Ostrina"));
  ostrina::TForm1 form1;
  QApplication::setWindowIcon(form1.windowIcon());
  form1.show();
  ui_common::QuitOnTerminationSignals();
  // Once the window is up, as when the user chooses the folder in it.
  if (!start.path.isEmpty()) {
    QMetaObject::invokeMethod(
        &form1, [&form1, folder = start.path] { form1.RunFolder(folder); }, Qt::QueuedConnection);
  }
  return app.exec();
}
