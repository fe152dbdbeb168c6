// Ostrina's window, offscreen: the declared layout, and a run through the
// button with the folder dialog replaced by a chooser.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QFrame>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "container/cfb/cfb.h"
#include "container/minimal_metadata.h"
#include "container/stream_io.h"
#include "optimizer/core/run.h"
#include "optimizer/ui/UOstrina.h"

namespace ostrina {
namespace {

namespace fs = std::filesystem;

class Folder {
 public:
  Folder() : path_(fs::temp_directory_path() / ("ostrina-form-" + std::to_string(::getpid()))) {
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~Folder() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }
  QString WithSeparator() const { return QFile::decodeName(path_.string().c_str()) + "/"; }

 private:
  fs::path path_;
};

// A small .ert: a dialog and a metadata stream of metadata_size bytes.
void WriteErt(const fs::path& file, const std::string& dialog, size_t metadata_size) {
  cfb::StoragePtr root;
  ASSERT_EQ(cfb::StgCreateDocfile(
                file, cfb::STGM_CREATE | cfb::STGM_READWRITE | cfb::STGM_SHARE_EXCLUSIVE, &root),
            cfb::S_OK);
  for (const auto& [name, bytes] :
       {std::pair{u"Dialog Stream", dialog},
        std::pair{u"Main MetaData Stream", std::string(metadata_size, 'm')}}) {
    cfb::StreamPtr stream;
    ASSERT_EQ(root->CreateStream(name, cfb::STGM_READWRITE | cfb::STGM_SHARE_EXCLUSIVE, &stream),
              cfb::S_OK);
    container::WriteWholeStream(*stream, bytes);
  }
  ASSERT_EQ(root->Commit(cfb::STGC_OVERWRITE), cfb::S_OK);
}

std::string Bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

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
  Folder folder;
  const std::string bound = "{\"Поле\",\"BMASKED\",\"x\",\"O\",\"0\"},\r\n";
  WriteErt(folder.path() / "a.ert", bound, 20000);
  WriteErt(folder.path() / "b.ert", "", 20000);
  const std::string a_bytes = Bytes(folder.path() / "a.ert");
  const auto b_size = fs::file_size(folder.path() / "b.ert");

  TForm1 form;
  form.Memo1()->setPlainText("the log of an earlier run");
  form.SetFolderChooser([&] { return folder.WithSeparator(); });
  bool error_shown = false;
  form.SetErrorBox([&](QWidget*, const QString&) { error_shown = true; });
  QTest::mouseClick(form.RxSpeedButton1(), Qt::LeftButton);

  const auto b_new = fs::file_size(folder.path() / "b.ert");
  EXPECT_FALSE(error_shown);
  EXPECT_EQ(Bytes(folder.path() / "a.ert"), a_bytes);
  EXPECT_LT(b_new, b_size);
  const std::string b = folder.path().string() + "/b.ert";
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

}  // namespace
}  // namespace ostrina
