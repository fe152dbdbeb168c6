#include "ui_common/application.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QSettings>
#include <QTranslator>
#include <csignal>

namespace ui_common {
namespace {

// Qt's file dialog writes its history and last folder to the user's settings
// when it closes, and reads them when it opens. The programs keep no
// settings: both formats point at a folder that cannot exist, so the reads
// find nothing and the writes fail quietly.
void KeepNoSettings() {
  const QString nowhere = QDir::rootPath() + QStringLiteral("dev/null/no-settings");
  QSettings::setDefaultFormat(QSettings::IniFormat);
  for (const QSettings::Format format : {QSettings::IniFormat, QSettings::NativeFormat}) {
    QSettings::setPath(format, QSettings::UserScope, nowhere);
    QSettings::setPath(format, QSettings::SystemScope, nowhere);
  }
}

}  // namespace

bool InstallRussianQtTexts() {
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  bool loaded = false;
  // qtbase holds the dialogs' and buttons' texts; "qt" is the meta catalogue
  // some systems ship instead.
  for (const char* catalogue : {"qtbase", "qt"}) {
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QLocale(QLocale::Russian, QLocale::Russia), QString::fromLatin1(catalogue),
                         QStringLiteral("_"), folder) &&
        QCoreApplication::installTranslator(translator)) {
      loaded = true;
      break;
    }
    delete translator;
  }
  return loaded;
}

void SetUpApplication(const QString& name) {
  QCoreApplication::setApplicationName(name);
  // Dates, sizes and numbers in Qt's dialogs as a Russian user reads them.
  QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
  KeepNoSettings();
  InstallRussianQtTexts();
#ifdef SIGXFSZ
  // Past a file-size limit a write fails (EFBIG, told as a full disk) instead
  // of killing the program midway through a run.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
}

}  // namespace ui_common
