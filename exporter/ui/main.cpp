// Karvel: exports a 1C:Enterprise 7.7 configuration's built-in reports and
// processings to external report files.
//   karvel [1Cv7.MD]   with a file: its catalogue built at start
#include <QApplication>

#include "container/reuse_memory.h"
#include "exporter/core/process_settings.h"
#include "exporter/ui/UExportToErt.h"
#include "ui_common/application.h"
#include "ui_common/quit_on_signal.h"
#include "ui_common/screen_fit.h"
#include "ui_common/start_argument.h"

int main(int argc, char** argv) {
  constexpr char kUsage[] = "karvel [1Cv7.MD]";
  if (ui_common::AnswerHelpWithoutDisplay(argc, argv, kUsage)) return 0;
  QApplication app(argc, argv);
  const ui_common::StartArgument start =
      ui_common::ReadStartArgument(QApplication::arguments(), QString::fromLatin1(kUsage));
  if (start.exit_status) return *start.exit_status;
  container::KeepFreedMemoryForReuse();
  karvel::SetPauseAfterCreatingExportDir(karvel::kOriginalExportDirPause);
  ui_common::SetUpApplication(QStringLiteral("Karvel"));
  karvel::TForm1 form;
  form.show();
  ui_common::QuitOnTerminationSignals();
  // Once the window is on the screen, as when the user chooses the file in
  // it: a message box of the build then stands over the window.
  if (!start.path.isEmpty()) {
    ui_common::RunOnceShown(&form, [&form, file = start.path] { form.OpenConfiguration(file); });
  }
  return app.exec();
}
