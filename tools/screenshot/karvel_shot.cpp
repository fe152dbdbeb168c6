// Karvel's window after a catalogue build and an export of every entry, or
// in the middle of that export: the chooser answers the given metadata file,
// message boxes print to stderr instead of waiting. The export writes into
// OutExtForms next to MD.
#include <QApplication>
#include <QPixmap>
#include <QString>
#include <QToolButton>
#include <cstdio>
#include <cstring>
#include <optional>

#include "exporter/ui/UExportToErt.h"
#include "tools/screenshot/caption_strip.h"
#include "tools/screenshot/shots.h"
#include "ui_common/application.h"

namespace {

// Lets the window lay itself out and paint before it is grabbed.
void Settle() {
  for (int i = 0; i < 10; ++i) QApplication::processEvents();
}

// The export calls the window's entry hook as it reaches each entry: at the
// given one the window is grabbed, the run waiting meanwhile.
constexpr int kGrabDuringExportAt = 3;

}  // namespace

int ShotKarvel(int argc, char** argv) {
  const bool during_export = argc == 3 && std::strcmp(argv[2], "--during-export") == 0;
  if (argc != 2 && !during_export) {
    std::fprintf(stderr, "usage: screenshot karvel MD OUT.png [--during-export]\n");
    return 2;
  }
  const QString md = QString::fromLocal8Bit(argv[0]);
  const QString out = QString::fromLocal8Bit(argv[1]);
  ui_common::SetUpApplication(QStringLiteral("Karvel"));

  karvel::TForm1 form;
  bool failed = false;
  const auto report = [&failed](QWidget*, const QString& text) {
    std::fprintf(stderr, "screenshot: %s\n", text.toUtf8().constData());
    failed = true;
  };
  form.SetFileChooser(
      [md](QWidget*, const karvel::OpenDialogSettings&) { return std::optional<QString>(md); });
  form.SetNoticeBox(report);
  form.SetErrorBox([&report](QWidget* parent, const QString& text, const QString& details) {
    report(parent, text + "\n" + details);
  });
  form.show();
  Settle();
  form.findChild<QToolButton*>(QStringLiteral("RxSpeedButton1"))->click();
  Settle();
  bool saved = false;
  if (during_export) {
    form.SetEntryHook([&](int index) {
      if (index + 1 != kGrabDuringExportAt) return;
      Settle();
      saved = WithCaptionStrip(form).save(out, "PNG");
    });
  }
  form.findChild<QToolButton*>(QStringLiteral("RxSpeedButton2"))->click();
  while (form.ExportRunning()) QApplication::processEvents(QEventLoop::AllEvents, 10);
  form.SetEntryHook(nullptr);
  Settle();
  if (!during_export) saved = WithCaptionStrip(form).save(out, "PNG");
  form.close();  // deletes the staged pictures
  if (!saved) std::fprintf(stderr, "screenshot: cannot write %s\n", argv[1]);
  return failed || !saved ? 1 : 0;
}
