// Karvel on a screen smaller than its layout: the first window fits the
// available area with every button on it, the file dialog opens large, and
// the message boxes (with their icons) stand over the window, also when a
// start argument opens them. The scaled case runs this binary again under a
// virtual X server at 150 % and 200 %.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <filesystem>
#include <functional>
#include <string>

#include "exporter/tests/md_fixture.h"
#include "tests/gui/karvel_window.h"
#include "tests/support/shell.h"
#include "ui_common/screen_fit.h"

namespace karvel {
namespace {

namespace fs = std::filesystem;
using testing::MdFixture;
using testing::TempDir;

// Runs `inspect` on the first modal dialog that opens, then closes it.
void OnNextModal(std::function<void(QWidget*)> inspect) {
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, inspect = std::move(inspect)] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return;
    timer->stop();
    timer->deleteLater();
    inspect(modal);
    modal->close();
  });
  timer->start(5);
}

bool CentreIsOver(const QWidget* box, const QWidget* window) {
  return window->frameGeometry().contains(box->frameGeometry().center());
}

TEST(KarvelScreenTest, FirstWindowFitsTheAvailableScreen) {
  TForm1 form;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  const QRect area = form.screen()->availableGeometry();
  SCOPED_TRACE(QString("%1x%2").arg(area.width()).arg(area.height()).toStdString());
  EXPECT_TRUE(area.contains(form.geometry())) << form.width() << "x" << form.height();
  // Every button and the option lie inside the window.
  for (const char* name :
       {"RxSpeedButton1", "RxSpeedButton3", "RxSpeedButton4", "RxSpeedButton2", "CheckBox1"}) {
    const QWidget* control = form.findChild<QWidget*>(name);
    ASSERT_TRUE(control) << name;
    const QRect on_form(control->mapTo(&form, QPoint(0, 0)), control->size());
    EXPECT_TRUE(form.rect().contains(on_form)) << name;
  }
  // A count in the status is shown whole at this size.
  const QString count = QString::fromStdString(testing::StoppedStatus(1500, 3000));
  form.StatusLine()->setText(count);
  EXPECT_EQ(form.StatusLine()->ShownText(), count);
}

// The same under X at 150 % and 200 % on a 1280x900 screen, where the
// layout's 1024 x 640 is larger than the screen in scaled pixels.
TEST(KarvelScreenTest, FitsAtHighScalingUnderX) {
  if (qEnvironmentVariableIsSet("ERT_SCALED_RUN")) GTEST_SKIP() << "already the scaled run";
  if (!ert_test::ShellSucceeds("command -v xvfb-run && command -v xauth")) {
    GTEST_SKIP() << "no xvfb-run";
  }
  const std::string self = QCoreApplication::applicationFilePath().toStdString();
  for (const char* scale : {"1.5", "2"}) {
    SCOPED_TRACE(scale);
    int status = -1;
    const std::string output = ert_test::RunShell(
        std::string("ERT_SCALED_RUN=1 QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=") + scale +
            " xvfb-run -a -s '-screen 0 1280x900x24' '" + self +
            "' --gtest_filter=KarvelScreenTest.FirstWindowFitsTheAvailableScreen 2>&1",
        &status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
  }
}

// Every column of the file list (name, size, type, date) as wide as what it
// shows, in a dialog as large as asked or as the screen allows.
TEST(KarvelScreenTest, FileDialogOpensLargeEnoughForItsColumns) {
  TempDir dir;
  testing::WriteMd(dir.path() / "1Cv7.MD", MdFixture{});
  TForm1 form;
  form.show();
  QSize size;
  bool columns_fit = false;
  OnNextModal([&](QWidget* dialog) {
    ASSERT_TRUE(qobject_cast<QFileDialog*>(dialog));
    size = dialog->size();
    const auto* view = dialog->findChild<QTreeView*>();
    ASSERT_TRUE(view);
    columns_fit = QTest::qWaitFor([view] {
      if (view->model()->rowCount(view->rootIndex()) == 0) return false;
      for (int column = 0; column < view->model()->columnCount(); ++column) {
        if (view->columnWidth(column) <
            static_cast<const QAbstractItemView*>(view)->sizeHintForColumn(column))
          return false;
      }
      return true;
    });
  });
  EXPECT_FALSE(TForm1::ChooseWithFileDialog(
      &form,
      {"Файл метаданных (*.md)", "md", "t", QString::fromStdU16String(dir.path().u16string())}));
  EXPECT_TRUE(columns_fit);
  const QRect area = form.screen()->availableGeometry();
  // As large as asked, or as the screen allows.
  EXPECT_GE(size.width(), std::min(860, area.width() - 16)) << size.width();
  EXPECT_GE(size.height(), std::min(540, area.height() - 40)) << size.height();
  EXPECT_LE(size.width(), area.width());
  EXPECT_LE(size.height(), area.height());
}

// The notice of a configuration without reports, opened by a start
// argument: an information box over the window; an error box the same.
TEST(KarvelScreenTest, BoxesAtStartStandOverTheWindowWithTheirIcons) {
  TempDir dir;
  const fs::path empty = dir.path() / "empty.MD";
  const fs::path text = dir.path() / "1Cv7.MD";
  testing::WriteMd(empty, MdFixture{});
  testing::WriteFileBytes(text, "не конфигурация");
  const struct {
    fs::path file;
    QMessageBox::Icon icon;
  } cases[] = {{empty, QMessageBox::Information}, {text, QMessageBox::Critical}};
  for (const auto& [file, icon] : cases) {
    SCOPED_TRACE(file.filename().string());
    TForm1 form;
    bool seen = false;
    OnNextModal([&](QWidget* modal) {
      seen = true;
      const auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_TRUE(box);
      EXPECT_EQ(box->icon(), icon);
      EXPECT_EQ(box->parentWidget(), &form);
      EXPECT_TRUE(form.isVisible());
      EXPECT_TRUE(CentreIsOver(box, &form));
    });
    // As main() does for `karvel FILE`: the window shown, then the file.
    form.show();
    ui_common::RunOnceShown(&form, [&form, path = QString::fromStdU16String(file.u16string())] {
      form.OpenConfiguration(path);
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return seen; }, 5000));
  }
}

}  // namespace
}  // namespace karvel
