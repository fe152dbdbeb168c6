// Ostrina, the ERT optimizer: one window, one button.
#include <QApplication>
#include <QIcon>

#include "optimizer/ui/UOstrina.h"
#include "ui_common/application.h"
#include "ui_common/quit_on_signal.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ui_common::SetUpApplication(QStringLiteral("Ostrina"));
  ostrina::TForm1 form1;
  QApplication::setWindowIcon(form1.windowIcon());
  form1.show();
  ui_common::QuitOnTerminationSignals();
  return app.exec();
}
