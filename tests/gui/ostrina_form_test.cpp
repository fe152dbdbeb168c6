// Ostrina's window, offscreen: the declared layout, and a run through the
// button with the folder dialog replaced by a chooser.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFrame>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <string>

#include "optimizer/core/run.h"
#include "optimizer/tests/fixture/ert_fixture.h"
#include "optimizer/ui/UOstrina.h"

namespace ostrina {
namespace {

namespace fs = std::filesystem;

using ::ostrina_test::BigMetaData;
using ::ostrina_test::ErtElements;
using ::ostrina_test::ReadBytes;
using ::ostrina_test::ScratchDir;
using ::ostrina_test::WriteCompoundFile;

QString Chosen(const ScratchDir& dir) { return QFile::decodeName(dir.folder().c_str()); }

TEST(OstrinaFormTest, DeclaredLayout) {
  TForm1 form;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  EXPECT_EQ(form.objectName(), "Form1");
  EXPECT_EQ(form.windowTitle(), "  Ostrina");
  EXPECT_FALSE(form.windowIcon().isNull());
  EXPECT_EQ(form.size(), QSize(889, 507));
  EXPECT_FALSE(form.Memo1()->isReadOnly());
  EXPECT_TRUE(form.Memo1()->toPlainText().isEmpty());
  EXPECT_EQ(form.Memo1()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(form.Memo1()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(form.Memo1()->geometry(), QRect(0, 0, 889, 470));
  EXPECT_EQ(form.Panel1()->geometry(), QRect(0, 470, 889, 37));
  EXPECT_EQ(form.RxSpeedButton1()->geometry(), QRect(8, 3, 81, 30));
  EXPECT_FALSE(form.RxSpeedButton1()->autoRaise()) << "raised, not flat";
  EXPECT_FALSE(form.RxSpeedButton1()->icon().isNull());
  EXPECT_TRUE(form.RxSpeedButton1()->text().isEmpty());
  EXPECT_TRUE(form.Panel1Caption().isEmpty());
}

TEST(OstrinaFormTest, RunThroughTheButton) {
  ScratchDir folder;
  WriteCompoundFile(folder.path() / "a.ert",
                    ErtElements(ostrina_test::kBoundDialog, BigMetaData(20000)));
  WriteCompoundFile(folder.path() / "b.ert", ErtElements("", BigMetaData(20000)));
  const std::string a_bytes = ReadBytes(folder.path() / "a.ert");
  const auto b_size = fs::file_size(folder.path() / "b.ert");

  TForm1 form;
  form.Memo1()->setPlainText("the log of an earlier run");
  form.SetFolderChooser([&] { return Chosen(folder); });
  bool error_shown = false;
  form.SetErrorBox([&](QWidget*, const QString&) { error_shown = true; });
  QTest::mouseClick(form.RxSpeedButton1(), Qt::LeftButton);

  const auto b_new = fs::file_size(folder.path() / "b.ert");
  EXPECT_FALSE(error_shown);
  EXPECT_EQ(ReadBytes(folder.path() / "a.ert"), a_bytes);
  EXPECT_LT(b_new, b_size);
  const std::string b = folder.folder() + "b.ert";
  EXPECT_EQ(form.Memo1()->toPlainText().toStdString(), SizeLogLine(b, b_size, b_new));
  EXPECT_EQ(form.Panel1Caption(), "Обработано 2 файлов, оптимизировано 1  ");
}

TEST(OstrinaFormTest, CancelledChoiceClearsTheLogAndShowsZeroCounts) {
  TForm1 form;
  form.Memo1()->setPlainText("the log of an earlier run");
  form.SetFolderChooser([] { return QString(); });
  form.RxSpeedButton1()->click();
  EXPECT_TRUE(form.Memo1()->toPlainText().isEmpty());
  EXPECT_EQ(form.Panel1Caption(), "Обработано 0 файлов, оптимизировано 0  ");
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
  bool error_shown = false;
  form.SetErrorBox([&](QWidget*, const QString&) { error_shown = true; });
  form.RxSpeedButton1()->click();

  EXPECT_FALSE(error_shown);
  const QStringList lines = form.Memo1()->toPlainText().split('\n');
  ASSERT_EQ(lines.size(), 2);
  EXPECT_TRUE(lines[0].startsWith(Chosen(folder) + "a.ert  пропущен: ")) << lines[0].toStdString();
  EXPECT_TRUE(lines[1].startsWith(Chosen(folder) + "b.ert  ")) << lines[1].toStdString();
  EXPECT_EQ(form.Panel1Caption(), "Обработано 2 файлов, оптимизировано 1  ");
}

}  // namespace
}  // namespace ostrina
