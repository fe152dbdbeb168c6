// Karvel's window as a desktop user meets it: the keyboard, the status text
// beside the controls, the smallest window, sharp icons, Qt's own texts in
// Russian, and the file dialog (its folder, a typed name, no settings kept).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>

#include "exporter/tests/md_fixture.h"
#include "optimizer/ui/UOstrina.h"
#include "tests/gui/karvel_window.h"
#include "ui_common/status_line.h"

namespace karvel {
namespace {

namespace fs = std::filesystem;
using testing::KarvelWindow;
using testing::MdFixture;
using testing::TempDir;

MdFixture TwoEntries() {
  MdFixture fixture;
  fixture.entries = {{.report = true, .id = "1", .name = "Первый", .dialog = ""},
                     {.report = false, .id = "2", .name = "Второй", .dialog = ""}};
  return fixture;
}

void ShowActive(QWidget& window) {
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

TEST(KarvelKeyboardTest, TabReachesEveryControlInOrder) {
  KarvelWindow window;
  ShowActive(window.form);
  window.List()->setFocus();
  const char* order[] = {"RxSpeedButton1", "RxSpeedButton3", "RxSpeedButton4",
                         "RxSpeedButton2", "CheckBox1",      "CHLB"};
  for (const char* name : order) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), name);
  }
}

// The shortcuts work with the focus in the list, which has keys of its own.
TEST(KarvelKeyboardTest, ShortcutsChooseCheckUncheckAndExport) {
  TempDir dir;
  const fs::path md = dir.path() / "1Cv7.MD";
  testing::WriteMd(md, TwoEntries());
  KarvelWindow window;
  ShowActive(window.form);
  window.List()->setFocus();
  window.choice = QString::fromStdU16String(md.u16string());

  QTest::keyClick(window.List(), Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(window.chooser_calls, 1);
  EXPECT_EQ(window.Checks(), (std::vector<bool>{true, true}));
  window.List()->setFocus();
  window.List()->setCurrentRow(1);
  QTest::keyClick(window.List(), Qt::Key_Space);  // the entry under the cursor
  EXPECT_EQ(window.Checks(), (std::vector<bool>{true, false}));
  QTest::keyClick(window.List(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(window.Checks(), (std::vector<bool>{false, false}));
  QTest::keyClick(window.List(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(window.Checks(), (std::vector<bool>{true, true}));
  QTest::keyClick(window.List(), Qt::Key_E, Qt::ControlModifier);
  window.WaitForExport();
  EXPECT_EQ(window.StatusText(), "Выгружено 2 отчетов(обработок)    ");
  EXPECT_TRUE(fs::exists(dir.path() / "OutExtForms" / "Первый.ert"));
  EXPECT_TRUE(window.errors.empty()) << window.errors.front().toStdString();
}

// A long path stays right of the picture option, or on a row of its own
// under the buttons, elided in the middle with the whole text in its
// tooltip; a count is shown whole at every width; at the smallest size the
// window still holds every control of the panel.
TEST(KarvelStatusLineTest, LongTextNeverRunsUnderTheControls) {
  KarvelWindow window;
  window.form.show();
  const QString path = "/home/user/Базы/" + QString(200, QChar('x')) + "/OutExtForms/Отчет.ert    ";
  const QString count = QString::fromStdString(testing::StoppedStatus(123456, 123456));
  const QRect option = window.Pictures()->geometry();
  const QRect button = window.Button("RxSpeedButton2")->geometry();
  for (const QSize size : {QSize(1024, 640), QSize(800, 400), QSize(700, 400), QSize(1, 1)}) {
    SCOPED_TRACE(size.width());
    window.form.resize(size);
    QApplication::processEvents();
    window.Status()->setText(count);
    EXPECT_EQ(window.Status()->ShownText(), count);
    window.Status()->setText(path);
    const QRect status = window.Status()->geometry();
    if (window.Panel()->height() > 44) {
      EXPECT_GT(status.top(), button.bottom());
    } else {
      EXPECT_GT(status.left(), option.right());
    }
    EXPECT_LE(status.right(), window.Panel()->contentsRect().right());
    EXPECT_GE(window.form.width(), window.form.minimumWidth());
    EXPECT_LE(option.right(), window.Panel()->contentsRect().right()) << "the option fits";
    EXPECT_GE(window.List()->height(), 1);
    const QString shown = window.Status()->ShownText();
    EXPECT_LE(window.Status()->fontMetrics().horizontalAdvance(shown), status.width());
    EXPECT_EQ(window.Status()->toolTip(), path);
    if (size.width() > 1) {  // the drive end and the file's end stay, the middle goes
      EXPECT_TRUE(shown.startsWith("/home/user/")) << shown.toStdString();
      EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
      EXPECT_TRUE(shown.endsWith("Отчет.ert    ")) << shown.toStdString();
    }
  }
  EXPECT_GT(window.form.minimumWidth(), option.right());
}

TEST(KarvelStatusLineTest, OstrinaKeepsItsButtonAndElidesToo) {
  ostrina::TForm1 form;
  form.show();
  form.resize(1, 1);
  QApplication::processEvents();
  EXPECT_GE(form.width(), form.RxSpeedButton1()->geometry().right());
  EXPECT_GE(form.Memo1()->height(), 1);
  const QString path = "/srv/" + QString(300, QChar('y')) + "/a.ert  ";
  form.StatusLine()->setText(path);
  EXPECT_EQ(form.StatusLine()->toolTip(), path);
  EXPECT_GT(form.StatusLine()->geometry().left(), form.RxSpeedButton1()->geometry().right());
}

TEST(KarvelIconTest, EveryGlyphHasItsTwiceSizedPicture) {
  KarvelWindow window;
  ostrina::TForm1 ostrina_form;
  const std::vector<std::pair<const char*, QIcon>> icons = {
      {"Karvel", window.form.windowIcon()},
      {"RxSpeedButton1", window.Button("RxSpeedButton1")->icon()},
      {"RxSpeedButton2", window.Button("RxSpeedButton2")->icon()},
      {"RxSpeedButton3", window.Button("RxSpeedButton3")->icon()},
      {"RxSpeedButton4", window.Button("RxSpeedButton4")->icon()},
      {"Ostrina", ostrina_form.windowIcon()},
      {"Ostrina's button", ostrina_form.RxSpeedButton1()->icon()},
  };
  for (const auto& [name, icon] : icons) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(icon.availableSizes().contains(QSize(32, 32)));
    EXPECT_TRUE(icon.availableSizes().contains(QSize(64, 64)));
  }
}

// Qt's own texts come from its Russian translations, where installed.
TEST(RussianQtTextsTest, MessageBoxAndFileDialog) {
  QMessageBox box(QMessageBox::Critical, "t", "m", QMessageBox::Ok | QMessageBox::Cancel);
  if (box.button(QMessageBox::Cancel)->text() == "Cancel") {
    GTEST_SKIP() << "Qt's Russian translations are not installed";
  }
  EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), "Отмена");
  box.setDetailedText("d");
  bool details_russian = false;
  for (QAbstractButton* button : box.buttons()) {
    details_russian = details_russian || button->text().contains("подробн", Qt::CaseInsensitive);
  }
  EXPECT_TRUE(details_russian);

  QFileDialog dialog;
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  const auto* look_in = dialog.findChild<QLabel*>("lookInLabel");
  ASSERT_NE(look_in, nullptr);
  EXPECT_NE(look_in->text(), "Look in:");
  const auto* buttons = dialog.findChild<QDialogButtonBox*>("buttonBox");
  ASSERT_NE(buttons, nullptr);
  EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->text(), "Отмена");
}

// Drives the next file dialog: types `name` and accepts, or cancels when
// it is empty; records the folder it opened in. A box the dialog raises
// (a file it does not find) is a refusal and is closed.
class DialogDriver {
 public:
  explicit DialogDriver(QString name) : name_(std::move(name)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog || answered_) return;
      answered_ = true;
      opened_in = dialog->directory().absolutePath();
      if (name_.isEmpty()) {
        dialog->reject();
        return;
      }
      dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(name_);
      // A box raised by the accept runs its own loop, in which this timer
      // does not fire again: a second one closes it.
      QTimer::singleShot(100, [this] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
          refusal = box->text();
          accepted = false;
          box->reject();
        }
      });
      static_cast<QDialog*>(dialog)->accept();  // QFileDialog makes it protected
      if (dialog->isVisible()) {
        accepted = false;
        static_cast<QDialog*>(dialog)->done(QDialog::Rejected);  // never hang the test
      }
    });
    timer_.start(10);
  }
  QString opened_in;
  bool accepted = true;
  QString refusal;  // the text of the box that refused the name

 private:
  QString name_;
  bool answered_ = false;
  QTimer timer_;
};

// The dialog opens in the given folder; a name typed without extension, or
// in another letter case, finds 1Cv7.MD; nothing is written to settings.
TEST(KarvelFileDialogTest, OpensInTheFolderAndFindsTypedNamesInAnyCase) {
  TempDir dir;
  std::ofstream(dir.path() / "1Cv7.MD") << "x";
  const QString folder = QString::fromStdU16String(dir.path().u16string());
  const OpenDialogSettings settings{"Файл метаданных (*.md)", "md",
                                    "Выбери файл метаданных (1Cv7.MD)", folder};
  for (const char* typed : {"1Cv7", "1cv7.md", "1Cv7.MD"}) {
    SCOPED_TRACE(typed);
    DialogDriver driver(QString::fromUtf8(typed));
    const std::optional<QString> chosen = TForm1::ChooseWithFileDialog(nullptr, settings);
    EXPECT_EQ(driver.opened_in, folder);
    EXPECT_TRUE(driver.accepted) << driver.refusal.toStdString();
    ASSERT_TRUE(chosen);
    EXPECT_EQ(fs::path(chosen->toStdU16String()), dir.path() / "1Cv7.MD");
  }
  DialogDriver cancel{QString()};
  EXPECT_FALSE(TForm1::ChooseWithFileDialog(nullptr, settings));
  // Qt's dialog keeps its history in the user's settings, unless they lead
  // nowhere, as both programs make them.
  QSettings qt_settings(QSettings::UserScope, QStringLiteral("QtProject"));
  EXPECT_TRUE(qt_settings.allKeys().isEmpty()) << qt_settings.fileName().toStdString();
}

TEST(KarvelFileDialogTest, NextChoiceStartsInTheFolderOfTheLastOne) {
  TempDir dir;
  const fs::path md = dir.path() / "1Cv7.MD";
  testing::WriteMd(md, TwoEntries());
  KarvelWindow window;
  window.Choose(md);
  EXPECT_EQ(window.dialog_settings.folder, "");
  window.Choose(std::nullopt);
  EXPECT_EQ(window.dialog_settings.folder, QString::fromStdU16String(dir.path().u16string()));
}

}  // namespace
}  // namespace karvel
