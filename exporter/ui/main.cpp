// Karvel: exports a 1C:Enterprise 7.7 configuration's built-in reports and
// processings to external report files.
#include <QApplication>

#include "exporter/ui/UExportToErt.h"
#include "ui_common/application.h"
#include "ui_common/quit_on_signal.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ui_common::SetUpApplication(QStringLiteral("Karvel"));
  karvel::TForm1 form;
  form.show();
  ui_common::QuitOnTerminationSignals();
  return app.exec();
}
