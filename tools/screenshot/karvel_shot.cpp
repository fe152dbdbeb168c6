// Karvel's window after a catalogue build and an export of every entry: the
// chooser answers the given metadata file, message boxes print to stderr
// instead of waiting. The export writes into OutExtForms next to MD.
#include <QApplication>
#include <QPixmap>
#include <QString>
#include <QToolButton>
#include <cstdio>
#include <optional>

#include "exporter/ui/UExportToErt.h"
#include "tools/screenshot/caption_strip.h"
#include "tools/screenshot/shots.h"

namespace {

// Lets the window lay itself out and paint before it is grabbed.
void Settle() {
  for (int i = 0; i < 10; ++i) QApplication::processEvents();
}

}  // namespace

int ShotKarvel(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: screenshot karvel MD OUT.png\n");
    return 2;
  }
  const QString md = QString::fromLocal8Bit(argv[0]);
  const QString out = QString::fromLocal8Bit(argv[1]);
  QApplication::setApplicationName(QStringLiteral("Karvel"));
  QApplication::setApplicationDisplayName(QStringLiteral("Karvel"));

  karvel::TForm1 form;
  bool failed = false;
  const auto report = [&failed](QWidget*, const QString& text) {
    std::fprintf(stderr, "screenshot: %s\n", text.toUtf8().constData());
    failed = true;
  };
  form.SetFileChooser(
      [md](QWidget*, const karvel::OpenDialogSettings&) { return std::optional<QString>(md); });
  form.SetNoticeBox(report);
  form.SetErrorBox(report);
  form.show();
  Settle();
  form.findChild<QToolButton*>(QStringLiteral("RxSpeedButton1"))->click();
  Settle();
  form.findChild<QToolButton*>(QStringLiteral("RxSpeedButton2"))->click();
  Settle();
  const bool saved = WithCaptionStrip(form).save(out, "PNG");
  form.close();  // deletes the staged pictures
  if (!saved) std::fprintf(stderr, "screenshot: cannot write %s\n", argv[1]);
  return failed || !saved ? 1 : 0;
}
