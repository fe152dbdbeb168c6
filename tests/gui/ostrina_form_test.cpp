// Ostrina's window, offscreen: the declared layout, the keyboard, and runs
// through the button with the folder dialog replaced by a chooser. A run
// works in a thread of its own; the tests wait for its end as a user would.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "optimizer/core/backup_store.h"
#include "optimizer/core/find_ert_files.h"
#include "optimizer/core/run.h"
#include "optimizer/tests/fixture/ert_fixture.h"
#include "optimizer/ui/UOstrina.h"
#include "ui_common/status_line.h"

namespace ostrina {
namespace {

namespace fs = std::filesystem;

using ::ostrina_test::BigMetaData;
using ::ostrina_test::ErtElements;
using ::ostrina_test::ReadFileBytes;
using ::ostrina_test::ScratchDir;
using ::ostrina_test::WriteCompoundFile;

QString Chosen(const ScratchDir& dir) { return QFile::decodeName(dir.folder().c_str()); }

// The question before the first rewrite answered Да, without copies.
RunAnswer Yes(QWidget*, const QString&) { return {true, false}; }

// A form whose dialogs answer at once: the folder, Да, no error expected.
void AnswerFor(TForm1& form, const ScratchDir& folder) {
  form.SetFolderChooser([&folder] { return Chosen(folder); });
  form.SetQuestionBox(Yes);
  form.SetErrorBox([](QWidget*, const QString& text, const QString& details) {
    ADD_FAILURE() << text.toStdString() << "\n" << details.toStdString();
  });
}

// Waits (letting the window work) until the run has ended.
bool RunEnds(TForm1& form) {
  return QTest::qWaitFor([&] { return !form.Running(); }, 20000);
}

void ClickAndWait(TForm1& form) {
  QTest::mouseClick(form.RxSpeedButton1(), Qt::LeftButton);
  ASSERT_TRUE(RunEnds(form));
}

TEST(OstrinaFormTest, DeclaredLayout) {
  TForm1 form;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  EXPECT_EQ(form.objectName(), "Form1");
  EXPECT_EQ(form.windowTitle(), "  Ostrina");
  EXPECT_FALSE(form.windowIcon().isNull());
  EXPECT_EQ(form.size(), QSize(889, 507));
  EXPECT_TRUE(form.Memo1()->isReadOnly());
  EXPECT_TRUE(form.Memo1()->toPlainText().isEmpty());
  EXPECT_EQ(form.Memo1()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(form.Memo1()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(form.Memo1()->geometry(), QRect(0, 0, 889, 470));
  EXPECT_EQ(form.Panel1()->geometry(), QRect(0, 470, 889, 37));
  EXPECT_EQ(form.RxSpeedButton1()->geometry(), QRect(8, 3, 81, 30));
  EXPECT_FALSE(form.RxSpeedButton1()->autoRaise()) << "raised, not flat";
  EXPECT_FALSE(form.RxSpeedButton1()->icon().isNull());
  EXPECT_TRUE(form.RxSpeedButton1()->text().isEmpty());
  EXPECT_EQ(form.RxSpeedButton1()->toolTip(), "Ctrl+O");
  EXPECT_TRUE(form.Panel1Caption().isEmpty());
  EXPECT_FALSE(form.Progress()->isVisible());
  EXPECT_FALSE(form.AnyCaseBox()->isChecked()) << "upper-case names are off by default";
  EXPECT_EQ(form.AnyCaseBox()->text(), "Любой &регистр (.ERT)");
}

TEST(OstrinaFormTest, RunThroughTheButton) {
  ScratchDir folder;
  WriteCompoundFile(folder.path() / "a.ert",
                    ErtElements(ostrina_test::kBoundDialog, BigMetaData(20000)));
  WriteCompoundFile(folder.path() / "b.ert", ErtElements("", BigMetaData(20000)));
  const std::string a_bytes = ReadFileBytes(folder.path() / "a.ert");
  const auto b_size = fs::file_size(folder.path() / "b.ert");

  TForm1 form;
  form.Memo1()->setPlainText("the log of an earlier run");
  form.SetFolderChooser([&] { return Chosen(folder); });
  bool error_shown = false;
  form.SetErrorBox([&](QWidget*, const QString&, const QString&) { error_shown = true; });
  QStringList asked;
  form.SetQuestionBox([&](QWidget* parent, const QString& text) {
    EXPECT_EQ(parent, &form) << "the question stands over the window";
    EXPECT_TRUE(form.Memo1()->toPlainText().isEmpty()) << "asked after the choice";
    EXPECT_EQ(ReadFileBytes(folder.path() / "a.ert"), a_bytes);
    EXPECT_EQ(fs::file_size(folder.path() / "b.ert"), b_size) << "asked before any rewrite";
    asked << text;
    return RunAnswer{true, false};
  });
  ClickAndWait(form);

  EXPECT_EQ(asked, QStringList{"Найдено 2 файлов в " + QString::fromStdString(folder.path()) +
                               ". Оптимизировать?"});
  EXPECT_EQ(RunQuestionText(1, "/"), "Найдено 1 файлов в /. Оптимизировать?");
  EXPECT_EQ(RunQuestionText(3, "C:\\"), "Найдено 3 файлов в C:\\. Оптимизировать?");
  const auto b_new = fs::file_size(folder.path() / "b.ert");
  EXPECT_FALSE(error_shown);
  EXPECT_EQ(ReadFileBytes(folder.path() / "a.ert"), a_bytes);
  EXPECT_LT(b_new, b_size);
  const std::string b = folder.folder() + "b.ert";
  EXPECT_EQ(form.Memo1()->toPlainText().toStdString(), SizeLogLine(b, b_size, b_new));
  EXPECT_EQ(form.Panel1Caption(), "Обработано 2 файлов, оптимизировано 1  ");
  EXPECT_FALSE(form.Progress()->isVisible());
  EXPECT_EQ(form.RxSpeedButton1()->toolTip(), "Ctrl+O");
}

// Cancelling the folder dialog after a run keeps that run's log and status.
TEST(OstrinaFormTest, CancelledChoiceKeepsTheLastRun) {
  ScratchDir folder;
  WriteCompoundFile(folder.path() / "b.ert", ErtElements("", BigMetaData(20000)));
  TForm1 form;
  AnswerFor(form, folder);
  ClickAndWait(form);
  const QString log = form.Memo1()->toPlainText();
  ASSERT_FALSE(log.isEmpty());
  const QString status = form.Panel1Caption();

  form.SetFolderChooser([] { return QString(); });
  form.SetQuestionBox([](QWidget*, const QString&) {
    ADD_FAILURE() << "nothing to ask";
    return RunAnswer{};
  });
  QTest::keyClick(form.Memo1(), Qt::Key_O, Qt::ControlModifier);
  ASSERT_TRUE(RunEnds(form));
  EXPECT_EQ(form.Memo1()->toPlainText(), log);
  EXPECT_EQ(form.Panel1Caption(), status);
}

// The log can be selected and copied, not typed into.
TEST(OstrinaFormTest, LogIsReadOnlyAndCopies) {
  TForm1 form;
  form.show();
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  form.Memo1()->setPlainText("/r/a.ert  800/208 74%");
  form.Memo1()->setFocus();
  QTest::keyClicks(form.Memo1(), "typed");
  QTest::keyClick(form.Memo1(), Qt::Key_Backspace);
  QTest::keyClick(form.Memo1(), Qt::Key_Delete);
  EXPECT_EQ(form.Memo1()->toPlainText(), "/r/a.ert  800/208 74%");
  QApplication::clipboard()->clear();
  QTest::keyClick(form.Memo1(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(form.Memo1(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), "/r/a.ert  800/208 74%");
}

// A file that would not get smaller stays byte for byte as it was; every
// file whose bytes changed has its line in the log.
TEST(OstrinaFormTest, EveryChangedFileHasALogLine) {
  ScratchDir folder;
  const std::vector<std::pair<std::string, ostrina_test::ElementTree>> files = {
      {"big.ert", ErtElements("", BigMetaData(20000))},
      {"small-metadata.ert", ErtElements("", "x")},  // smaller than the built-in stream
      {"bound.ert", ErtElements(ostrina_test::kBoundDialog, BigMetaData(20000))},
      {"small-too.ert", ErtElements(ostrina_test::kUnboundDialog, std::string(300, 'm'))},
  };
  std::vector<std::string> before;
  for (const auto& [name, elements] : files) {
    WriteCompoundFile(folder.path() / name, elements);
    before.push_back(ReadFileBytes(folder.path() / name));
  }
  TForm1 form;
  AnswerFor(form, folder);
  ClickAndWait(form);

  const QString log = form.Memo1()->toPlainText();
  int changed = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    const fs::path path = folder.path() / files[i].first;
    const bool has_line = log.contains(QFile::decodeName(path.c_str()) + "  ");
    const bool same = ReadFileBytes(path) == before[i];
    EXPECT_EQ(has_line, !same) << files[i].first;
    changed += same ? 0 : 1;
  }
  EXPECT_EQ(changed, 1) << "only the file that got smaller";
  EXPECT_EQ(form.Panel1Caption(), "Обработано 4 файлов, оптимизировано 1  ");
}

// Нет leaves every file as it was and says that nothing was done; a folder
// without files asks nothing.
TEST(OstrinaFormTest, NoToTheQuestionChangesNothing) {
  ScratchDir folder;
  WriteCompoundFile(folder.path() / "a.ert", ErtElements("", BigMetaData(20000)));
  WriteCompoundFile(folder.path() / "b.ert", ErtElements("", BigMetaData(20000)));
  const std::string bytes = ReadFileBytes(folder.path() / "a.ert");
  TForm1 form;
  AnswerFor(form, folder);
  int asked = 0;
  form.SetQuestionBox([&](QWidget*, const QString&) {
    ++asked;
    return RunAnswer{false, true};
  });
  ClickAndWait(form);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(ReadFileBytes(folder.path() / "a.ert"), bytes);
  EXPECT_EQ(ReadFileBytes(folder.path() / "b.ert"), bytes);
  EXPECT_TRUE(form.Memo1()->toPlainText().isEmpty());
  EXPECT_EQ(form.Panel1Caption(), "Остановлено: обработано 0 из 2 файлов, оптимизировано 0  ");

  ScratchDir empty;
  AnswerFor(form, empty);
  form.SetQuestionBox([&](QWidget*, const QString&) {
    ++asked;
    return RunAnswer{true, false};
  });
  ClickAndWait(form);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(form.Panel1Caption(), "Обработано 0 файлов, оптимизировано 0  ");
}

// With the check box of the question, the originals are kept in the chosen
// folder as `ertkit optimize --backup` keeps them; a folder inside the tree
// is refused with nothing changed.
TEST(OstrinaFormTest, CopiesOfTheOriginalsGoToTheChosenFolder) {
  ScratchDir folder;
  fs::create_directories(folder.path() / "sub");
  WriteCompoundFile(folder.path() / "sub" / "a.ert", ErtElements("", BigMetaData(20000)));
  const std::string original = ReadFileBytes(folder.path() / "sub" / "a.ert");
  ScratchDir copies;
  TForm1 form;
  AnswerFor(form, folder);
  form.SetQuestionBox([](QWidget*, const QString&) { return RunAnswer{true, true}; });
  QString shown;
  form.SetErrorBox([&](QWidget*, const QString& text, const QString&) { shown = text; });

  // Inside the tree: refused, nothing changed.
  const QString inside = Chosen(folder) + "sub";
  form.SetBackupFolderChooser([&] { return inside; });
  ClickAndWait(form);
  EXPECT_EQ(shown, "Папка для копий " + inside + " лежит внутри " + Chosen(folder) +
                       ": выберите папку вне её.");
  EXPECT_EQ(ReadFileBytes(folder.path() / "sub" / "a.ert"), original);
  EXPECT_EQ(form.Panel1Caption(), "Остановлено: обработано 0 из 1 файлов, оптимизировано 0  ");

  shown.clear();
  form.SetBackupFolderChooser([&] { return Chosen(copies); });
  ClickAndWait(form);
  EXPECT_TRUE(shown.isEmpty()) << shown.toStdString();
  EXPECT_LT(fs::file_size(folder.path() / "sub" / "a.ert"), original.size());
  EXPECT_EQ(ReadFileBytes(copies.path() / "sub" / "a.ert"), original);
  const auto records = ReadBackupLog(copies.path());
  ASSERT_EQ(records.count("sub/a.ert"), 1u);
  EXPECT_TRUE(records.at("sub/a.ert").kept);
  EXPECT_TRUE(records.at("sub/a.ert").optimized.has_value()) << "restorable by ertkit restore";
  EXPECT_EQ(form.Panel1Caption(), "Обработано 1 файлов, оптимизировано 1  ");
}

// Upper- and mixed-case names are taken only with the check box on.
TEST(OstrinaFormTest, AnyCaseBoxTakesUpperCaseNames) {
  ScratchDir folder;
  WriteCompoundFile(folder.path() / "A.ERT", ErtElements("", BigMetaData(20000)));
  const std::string bytes = ReadFileBytes(folder.path() / "A.ERT");
  TForm1 form;
  AnswerFor(form, folder);
  ClickAndWait(form);
  EXPECT_EQ(ReadFileBytes(folder.path() / "A.ERT"), bytes);
  EXPECT_EQ(form.Panel1Caption(), "Обработано 0 файлов, оптимизировано 0  ");

  form.AnyCaseBox()->click();
  ClickAndWait(form);
  EXPECT_LT(fs::file_size(folder.path() / "A.ERT"), bytes.size());
  EXPECT_EQ(form.Panel1Caption(), "Обработано 1 файлов, оптимизировано 1  ");
}

// At its least size the window still shows the button, the check box and a
// summary with five-digit counts, side by side.
TEST(OstrinaFormTest, LeastSizeHoldsTheButtonTheCheckBoxAndTheStatus) {
  TForm1 form;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  form.resize(1, 1);
  QApplication::processEvents();
  const QRect panel = form.Panel1()->rect();
  const QRect button = form.RxSpeedButton1()->geometry();
  const QRect box = form.AnyCaseBox()->geometry();
  const QRect status = form.StatusLine()->geometry();
  EXPECT_TRUE(panel.contains(button));
  EXPECT_TRUE(panel.contains(box));
  EXPECT_TRUE(panel.contains(status));
  EXPECT_GE(box.width(), form.AnyCaseBox()->sizeHint().width()) << "the check box's text fits";
  EXPECT_LE(button.right(), box.left());
  EXPECT_LE(box.right(), status.left());
  form.StatusLine()->setText("Обработано 99999 файлов, оптимизировано 99999  ");
  EXPECT_EQ(form.StatusLine()->ShownText(), form.StatusLine()->text()) << "not shortened";
  EXPECT_GT(form.Memo1()->height(), 0);
}

TEST(OstrinaFormTest, UnreadableFileGetsItsLineAndTheRunGoesOn) {
  ScratchDir folder;
  std::string long_dialog;
  while (long_dialog.size() < 6000) long_dialog += "{\"Text\",\"Надпись\",\"1\"},\r\n";
  WriteCompoundFile(folder.path() / "a.ert", ErtElements(long_dialog, BigMetaData(9000)));
  ostrina_test::CutStreamChain(folder.path() / "a.ert", u"Dialog Stream");
  WriteCompoundFile(folder.path() / "b.ert", ErtElements("", BigMetaData(20000)));

  TForm1 form;
  form.SetFolderChooser([&] { return Chosen(folder); });
  form.SetQuestionBox(Yes);
  bool error_shown = false;
  form.SetErrorBox([&](QWidget*, const QString&, const QString&) { error_shown = true; });
  ClickAndWait(form);

  EXPECT_FALSE(error_shown);
  const QStringList lines = form.Memo1()->toPlainText().split('\n');
  ASSERT_EQ(lines.size(), 2);
  EXPECT_TRUE(lines[0].startsWith(Chosen(folder) + "a.ert  пропущен: ")) << lines[0].toStdString();
  EXPECT_TRUE(lines[1].startsWith(Chosen(folder) + "b.ert  ")) << lines[1].toStdString();
  EXPECT_EQ(form.Panel1Caption(), "Обработано 2 файлов, оптимизировано 1  ");
}

// The tail of a skip line is Russian, with the status name and value.
TEST(OstrinaFormTest, SkipLinesSayTheirReasonInRussian) {
  ScratchDir folder;
  ostrina_test::WriteFileBytes(folder.path() / "text.ert", std::string(600, 'x'));
  TForm1 form;
  form.SetFolderChooser([&] { return Chosen(folder); });
  form.SetQuestionBox(Yes);
  ClickAndWait(form);
  EXPECT_EQ(form.Memo1()->toPlainText(),
            Chosen(folder) +
                "text.ert  пропущен: не является составным файлом: нет подписи "
                "составного файла (STG_E_INVALIDHEADER 0x800300FB)");
}

// A folder that cannot be listed is named in the log like a file that is
// skipped, and the run goes on with the rest (here the paths are longer than
// the system takes, which also root cannot list).
TEST(OstrinaFormTest, FolderThatCannotBeListedGetsItsLineAndTheRunGoesOn) {
  ScratchDir folder;
  WriteCompoundFile(folder.path() / "a.ert", ErtElements("", BigMetaData(20000)));
  const ostrina_test::PathsTooLong deep(folder.path());

  TForm1 form;
  form.SetFolderChooser([&] { return Chosen(folder); });
  form.SetQuestionBox(Yes);
  bool error_shown = false;
  form.SetErrorBox([&](QWidget*, const QString&, const QString&) { error_shown = true; });
  ClickAndWait(form);

  EXPECT_FALSE(error_shown);
  const QStringList lines = form.Memo1()->toPlainText().split('\n');
  ASSERT_EQ(lines.size(), 3) << form.Memo1()->toPlainText().toStdString();
  EXPECT_EQ(lines[0].toStdString(),
            deep.unlisted_folder +
                "  пропущен: не удалось прочитать папку (путь длиннее допустимого системой)");
  EXPECT_TRUE(lines[1].startsWith(Chosen(folder) + "a.ert  ")) << lines[1].toStdString();
  EXPECT_EQ(lines[2].toStdString(),
            deep.long_file + "  пропущен: путь длиннее допустимого системой");
  EXPECT_EQ(form.Panel1Caption(), "Обработано 2 файлов, оптимизировано 1  ");

  // The chosen folder itself: the run stops with an error naming it.
  QString shown, details;
  form.SetFolderChooser([&] { return QString::fromStdString(deep.unlisted_folder); });
  form.SetErrorBox([&](QWidget*, const QString& text, const QString& more) {
    shown = text;
    details = more;
  });
  ClickAndWait(form);
  EXPECT_EQ(shown.toStdString(), "Не удалось прочитать выбранную папку " + deep.unlisted_folder +
                                     " (путь длиннее допустимого системой).");
  EXPECT_EQ(details.toStdString(), deep.unlisted_folder +
                                       ": не удалось прочитать папку: путь длиннее допустимого "
                                       "системой (код ошибки системы " +
                                       std::to_string(ENAMETOOLONG) + ")");
  EXPECT_TRUE(form.Memo1()->toPlainText().isEmpty());
}

// Many files, so that the window has time to act while the run goes on.
class ManyFiles {
 public:
  static constexpr int kFiles = 150;
  ManyFiles() {
    for (int i = 0; i < kFiles; ++i) {
      WriteCompoundFile(folder.path() / ("r" + std::to_string(1000 + i) + ".ert"),
                        ErtElements("", BigMetaData(20000)));
    }
    form.SetFolderChooser([this] { return Chosen(folder); });
    form.SetQuestionBox(Yes);
    form.SetErrorBox([](QWidget*, const QString& text, const QString& details) {
      ADD_FAILURE() << text.toStdString() << "\n" << details.toStdString();
    });
    form.show();
    form.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
  }
  int Shrunk() const {
    int shrunk = 0;
    for (const auto& file : fs::directory_iterator(folder.path())) {
      shrunk += file.file_size() < 20000 ? 1 : 0;
    }
    return shrunk;
  }
  QStringList LogLines() const {
    const QString log = form.Memo1()->toPlainText();
    return log.isEmpty() ? QStringList() : log.split('\n');
  }

  ScratchDir folder;
  TForm1 form;
};

// While the run works, the window handles its events: it shows the
// progress, offers the stop, resizes; the log comes out complete and in the
// order of the file list, then the summary.
TEST(OstrinaRunTest, WindowStaysResponsiveAndTheLogKeepsItsOrder) {
  ManyFiles run;
  std::vector<std::filesystem::path> listing;
  FindErtFiles(run.folder.folder(), &listing);
  ASSERT_EQ(listing.size(), static_cast<size_t>(ManyFiles::kFiles));

  QTest::keyClick(run.form.Memo1(), Qt::Key_O, Qt::ControlModifier);  // Ctrl+O starts the run
  ASSERT_TRUE(run.form.Running());
  EXPECT_TRUE(run.form.Progress()->isVisible());
  EXPECT_EQ(run.form.RxSpeedButton1()->toolTip(), "Остановить (Esc)");
  run.form.resize(600, 300);
  QApplication::processEvents();
  EXPECT_EQ(run.form.size(), QSize(600, 300));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !run.form.Progress()->text().isEmpty(); }, 20000))
      << "the progress shows while the run goes on";
  // Room for the widest count from the first step on: no digit is cut off.
  const QLabel& progress = *run.form.Progress();
  EXPECT_GE(progress.width(), progress.fontMetrics().horizontalAdvance(
                                  QStringLiteral("%1 из %1").arg(ManyFiles::kFiles)));
  ASSERT_TRUE(RunEnds(run.form));

  const QStringList lines = run.LogLines();
  ASSERT_EQ(lines.size(), ManyFiles::kFiles);
  for (int i = 0; i < ManyFiles::kFiles; ++i) {
    EXPECT_TRUE(lines[i].startsWith(QFile::decodeName(listing[i].c_str()) + "  "))
        << lines[i].toStdString();
  }
  EXPECT_EQ(run.form.Panel1Caption(),
            QStringLiteral("Обработано %1 файлов, оптимизировано %1  ").arg(ManyFiles::kFiles));
  EXPECT_EQ(run.Shrunk(), ManyFiles::kFiles);
}

// Esc, the stop button and closing the window each end the run soon, after
// the files already on their way: the status says it was stopped and counts
// the files handled, each of them logged and shrunk, the rest untouched; the
// close then closes the window.
TEST(OstrinaRunTest, StopEndsTheRunAfterTheCurrentFile) {
  const struct {
    const char* how;
    std::function<void(TForm1&)> stop;
  } stops[] = {
      {"Esc", [](TForm1& f) { QTest::keyClick(f.Memo1(), Qt::Key_Escape); }},
      {"button", [](TForm1& f) { f.RxSpeedButton1()->click(); }},
      {"close", [](TForm1& f) { f.close(); }},
  };
  for (const auto& [how, stop] : stops) {
    SCOPED_TRACE(how);
    ManyFiles run;
    run.form.RxSpeedButton1()->click();
    ASSERT_TRUE(run.form.Running());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !run.form.Progress()->text().isEmpty(); }, 20000));
    QElapsedTimer stopping;
    stopping.start();
    stop(run.form);
    ASSERT_TRUE(RunEnds(run.form));
    EXPECT_LT(stopping.elapsed(), 2000) << "the stop takes effect at once";
    QApplication::processEvents();

    const int logged = static_cast<int>(run.LogLines().size());
    EXPECT_LT(logged, ManyFiles::kFiles) << "stopped before the end";
    EXPECT_EQ(run.Shrunk(), logged);
    EXPECT_EQ(run.form.Panel1Caption(),
              QStringLiteral("Остановлено: обработано %1 из %2 файлов, оптимизировано %1  ")
                  .arg(logged)
                  .arg(ManyFiles::kFiles));
    EXPECT_EQ(run.form.isVisible(), std::string(how) != "close");
  }
}

TEST(OstrinaKeyboardTest, TabReachesTheButton) {
  TForm1 form;
  form.show();
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  form.Memo1()->setFocus();
  QTest::keyClick(form.Memo1(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), form.RxSpeedButton1());
  EXPECT_TRUE(form.Memo1()->toPlainText().isEmpty()) << "Tab moves on, it types nothing";
}

}  // namespace
}  // namespace ostrina
