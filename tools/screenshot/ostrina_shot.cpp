// Ostrina's window after a run over a folder: the chooser answers the given
// folder, the question before the run Да, an error is printed to stderr
// instead of waiting in a box.
// The run changes the files of DIR: give it a copy.
#include <QApplication>
#include <QFile>
#include <QPixmap>
#include <QString>
#include <QToolButton>
#include <cstdio>

#include "optimizer/core/find_ert_files.h"
#include "optimizer/ui/UOstrina.h"
#include "tools/screenshot/shots.h"
#include "ui_common/application.h"

namespace {

// Lets the window lay itself out and paint before it is grabbed.
void SettleOstrina() {
  for (int i = 0; i < 10; ++i) QApplication::processEvents();
}

}  // namespace

int ShotOstrina(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: screenshot ostrina DIR OUT.png\n");
    return 2;
  }
  const QString folder = QFile::decodeName(ostrina::FolderPathWithSeparator(argv[0]).c_str());
  const QString out = QString::fromLocal8Bit(argv[1]);
  ui_common::SetUpApplication(QStringLiteral("Ostrina"));

  ostrina::TForm1 form;
  bool failed = false;
  form.SetFolderChooser([folder] { return folder; });
  form.SetQuestionBox([](QWidget*, const QString&) { return ostrina::RunAnswer{true, false}; });
  form.SetErrorBox([&failed](QWidget*, const QString& text, const QString& details) {
    std::fprintf(stderr, "screenshot: %s\n%s\n", text.toUtf8().constData(),
                 details.toUtf8().constData());
    failed = true;
  });
  form.show();
  SettleOstrina();
  form.RxSpeedButton1()->click();
  while (form.Running()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  SettleOstrina();
  const bool saved = form.grab().save(out, "PNG");
  if (!saved) std::fprintf(stderr, "screenshot: cannot write %s\n", argv[1]);
  return failed || !saved ? 1 : 0;
}
