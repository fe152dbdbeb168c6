// Karvel's export driven through the window: the status line, the final
// count, the picture option and the hidden log, a failure in the middle of a
// run, and what the window allows while an export runs on its thread.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <functional>

#include "container/minimal_metadata.h"
#include "exporter/tests/md_fixture.h"
#include "tests/gui/karvel_window.h"

namespace karvel {
namespace {

namespace fs = std::filesystem;
using testing::FinalStatus;
using testing::FixtureEntry;
using testing::KarvelWindow;
using testing::MdFixture;
using testing::StatusOf;
using testing::StoppedStatus;
using testing::TempDir;

// Runs `step` with its call number on the window's thread each time the
// export reaches an entry, the export waiting for it: what a user does at
// that moment.
class DuringExport {
 public:
  DuringExport(TForm1& form, std::function<void(int)> step) : form_(form), step_(std::move(step)) {
    form_.SetEntryHook([this](int) { step_(calls_++); });
  }
  ~DuringExport() { form_.SetEntryHook(nullptr); }
  int calls() const { return calls_; }

 private:
  TForm1& form_;
  std::function<void(int)> step_;
  int calls_ = 0;
};

// A configuration in a temporary folder with its catalogue shown.
class ExportThroughForm {
 public:
  explicit ExportThroughForm(const MdFixture& fixture) : md_(dir_.path() / "1Cv7.MD") {
    testing::WriteMd(md_, fixture);
    md_bytes_ = testing::ReadFileBytes(md_);
    window.Choose(md_);
    EXPECT_TRUE(window.errors.empty()) << window.errors.front().toStdString();
  }
  fs::path Out(const std::string& name) const { return dir_.path() / "OutExtForms" / name; }
  const fs::path& md() const { return md_; }
  const std::string& md_bytes() const { return md_bytes_; }

  KarvelWindow window;

 private:
  TempDir dir_;
  fs::path md_;
  std::string md_bytes_;
};

MdFixture ReportAndProcessing() {
  MdFixture fixture;
  fixture.entries = {
      {.report = true, .id = "12", .name = "Продажи", .dialog = testing::MaskedFieldLine('K')},
      {.report = false,
       .id = "7",
       .name = "Загрузка",
       .dialog = testing::PlainDialogLine("Текст")}};
  return fixture;
}

TEST(KarvelExportTest, ShowsEachPathThenTheCount) {
  ExportThroughForm run(ReportAndProcessing());
  // The status line as each entry is reached: the path of a file shows once
  // that file is in place, files are put in place in groups, and the paths
  // come in list order.
  std::vector<std::string> seen;
  DuringExport watch(run.window.form, [&](int) { seen.push_back(run.window.StatusText()); });
  run.window.Export();

  EXPECT_TRUE(run.window.errors.empty()) << run.window.errors.front().toStdString();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], "");
  EXPECT_TRUE(seen[1] == "" || seen[1] == StatusOf(run.Out("Продажи.ert"))) << seen[1];
  EXPECT_EQ(run.window.StatusText(), FinalStatus(2));
  EXPECT_TRUE(fs::exists(run.Out("Продажи.ert")));
  EXPECT_TRUE(fs::exists(run.Out("Загрузка.ert")));
  // The bound dialog got the configuration's metadata, the other the built-in stream.
  const auto bound = testing::ReadCompoundFile(run.Out("Продажи.ert"));
  const auto plain = testing::ReadCompoundFile(run.Out("Загрузка.ert"));
  EXPECT_EQ(testing::StreamBytes(bound, "Main MetaData Stream"),
            testing::MetadataBytes(ReportAndProcessing()) + std::string(1, '\0'));
  const std::string_view minimal = container::MinimalMetaData();
  EXPECT_EQ(testing::StreamBytes(plain, "Main MetaData Stream"), std::string(minimal));
  EXPECT_EQ(testing::ReadFileBytes(run.md()), run.md_bytes());
}

TEST(KarvelExportTest, UncheckedListExportsNothingAndCountsZero) {
  ExportThroughForm run(ReportAndProcessing());
  run.window.Button("RxSpeedButton4")->click();
  run.window.Export();
  EXPECT_TRUE(run.window.errors.empty());
  EXPECT_EQ(run.window.StatusText(), FinalStatus(0));
  EXPECT_FALSE(fs::exists(run.Out("Продажи.ert")));
  EXPECT_FALSE(fs::exists(run.Out("Загрузка.ert")));
}

TEST(KarvelExportTest, EmptyListLeavesTheStatusLine) {
  KarvelWindow window;
  window.Export();
  EXPECT_EQ(window.StatusText(), "");
  EXPECT_TRUE(window.errors.empty());
}

TEST(KarvelExportTest, FailureInTheMiddleShowsOneErrorAndKeepsEarlierFiles) {
  MdFixture fixture;
  fixture.entries = {
      {.report = true, .id = "1", .name = "Первый", .dialog = ""},
      {.report = true, .id = "2", .name = "Пропавший", .dialog = "", .has_sub_storage = false},
      {.report = true, .id = "3", .name = "Третий", .dialog = ""}};
  ExportThroughForm run(fixture);
  run.window.Export();

  ASSERT_EQ(run.window.errors.size(), 1u);
  const QString& error = run.window.errors[0];
  EXPECT_NE(error.indexOf("Report_Number2"), -1) << error.toStdString();
  EXPECT_TRUE(fs::exists(run.Out("Первый.ert")));
  EXPECT_FALSE(fs::exists(run.Out("Третий.ert")));
  EXPECT_EQ(run.window.StatusText(), StatusOf(run.Out("Первый.ert")));
  // The window is usable again.
  EXPECT_FALSE(run.window.form.ExportRunning());
  EXPECT_TRUE(run.window.Button("RxSpeedButton1")->isEnabled());
  EXPECT_TRUE(run.window.Button("RxSpeedButton2")->isEnabled());
}

TEST(KarvelExportTest, PictureOptionCarriesPicturesAndLogsTheRemoval) {
  MdFixture fixture;
  fixture.entries = {{.report = true,
                      .id = "5",
                      .name = "Картинки",
                      .dialog = testing::PictureLine("PICTURE", "2")}};
  fixture.pictures = {{"Gallery", "x0"},
                      {"Container.Contents", "x1"},
                      {"__Picture.00000001", "p1"},
                      {"__Picture.00000002", "p2"},
                      {"__Picture.00000003", "p3"}};
  for (const bool pictures : {false, true}) {
    SCOPED_TRACE(pictures);
    ExportThroughForm run(fixture);
    run.window.Pictures()->setChecked(pictures);
    run.window.Export();
    EXPECT_TRUE(run.window.errors.empty()) << run.window.errors.front().toStdString();
    const auto tree = testing::ReadCompoundFile(run.Out("Картинки.ert"));
    EXPECT_EQ(tree.count("Picture/") == 1, pictures);
    if (pictures) {
      std::vector<std::string> kept;
      for (const std::string& path : tree.Paths()) {
        if (path.starts_with("Picture/") && path != "Picture/") kept.push_back(path);
      }
      EXPECT_EQ(kept, (std::vector<std::string>{"Picture/Gallery", "Picture/Container.Contents",
                                                "Picture/__Picture.00000002"}));
      EXPECT_EQ(testing::StreamBytes(tree, "Picture/__Picture.00000002"), "p2");
      EXPECT_EQ(run.window.Memo()->toPlainText(), "Memo1\nУдалено 2 картинок с отчета id=5");
    } else {
      EXPECT_EQ(run.window.Memo()->toPlainText(), "Memo1");
    }
    EXPECT_TRUE(run.window.Memo()->isHidden());
  }
}

MdFixture ThreeReports() {
  MdFixture fixture;
  fixture.entries = {
      {.report = true, .id = "1", .name = "Первый", .dialog = testing::PictureLine("PICTURE", "1")},
      {.report = true, .id = "2", .name = "Второй", .dialog = ""},
      {.report = true, .id = "3", .name = "Третий", .dialog = ""}};
  fixture.pictures = {{"Gallery", "g"}, {"__Picture.00000001", "p1"}};
  return fixture;
}

// While the export runs: a new choice and a second export are refused, the
// export button offers the stop, and the marks and the picture option still
// count for entries not yet reached.
TEST(KarvelExportTest, WhileRunningOnlyMarksOptionAndStopStayLive) {
  ExportThroughForm run(ThreeReports());
  KarvelWindow& window = run.window;
  window.form.show();
  const int chooser_calls = window.chooser_calls;

  bool choose_disabled = false;
  QString stop_tooltip;
  QString progress_at_start;
  bool status_wider = false;
  DuringExport step(window.form, [&](int call) {
    if (call != 0) return;
    choose_disabled = !window.Button("RxSpeedButton1")->isEnabled() &&
                      window.Button("RxSpeedButton2")->isEnabled() &&
                      window.Button("RxSpeedButton3")->isEnabled();
    stop_tooltip = window.Button("RxSpeedButton2")->toolTip();
    progress_at_start = window.form.Progress()->isVisible() ? window.form.Progress()->text() : "";
    // The progress takes what its text needs, the path all the rest.
    status_wider = window.Status()->width() > 4 * window.form.Progress()->width();
    window.choice = QString::fromStdU16String(run.md().u16string());
    window.form.Button1Click();  // refused, also when called directly
    window.form.Button2Click();
    window.List()->item(1)->setCheckState(Qt::Unchecked);
    window.Pictures()->setChecked(true);  // read for the entry about to be exported
  });
  window.Export();

  EXPECT_TRUE(choose_disabled);
  EXPECT_EQ(stop_tooltip, "Остановить выгрузку (Esc)");
  EXPECT_EQ(progress_at_start, "0 из 3");
  EXPECT_TRUE(status_wider);
  EXPECT_EQ(window.chooser_calls, chooser_calls);
  EXPECT_TRUE(window.errors.empty()) << window.errors.front().toStdString();
  EXPECT_TRUE(fs::exists(run.Out("Первый.ert")));
  EXPECT_FALSE(fs::exists(run.Out("Второй.ert")));
  EXPECT_TRUE(fs::exists(run.Out("Третий.ert")));
  EXPECT_EQ(testing::StreamBytes(testing::ReadCompoundFile(run.Out("Первый.ert")),
                                 "Picture/__Picture.00000001"),
            "p1");
  EXPECT_EQ(window.StatusText(), FinalStatus(2));
  EXPECT_FALSE(window.form.Progress()->isVisible());
  EXPECT_TRUE(window.Button("RxSpeedButton1")->isEnabled());
  EXPECT_EQ(window.Button("RxSpeedButton2")->toolTip(), "Выгрузка в ert (Ctrl+E)");
}

// Esc, the stop button and closing the window each end the run after the
// file being written, saying it was stopped with the count written of those
// planned; the close then closes the window.
TEST(KarvelExportTest, StopEndsTheRunAfterTheCurrentFile) {
  const struct {
    const char* how;
    std::function<void(KarvelWindow&)> stop;
  } stops[] = {
      {"Esc", [](KarvelWindow& w) { QTest::keyClick(w.List(), Qt::Key_Escape); }},
      {"button", [](KarvelWindow& w) { w.Button("RxSpeedButton2")->click(); }},
      {"close", [](KarvelWindow& w) { w.form.close(); }},
  };
  for (const auto& [how, stop] : stops) {
    SCOPED_TRACE(how);
    ExportThroughForm run(ThreeReports());
    KarvelWindow& window = run.window;
    window.form.show();
    window.form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window.form));
    window.List()->setFocus();
    QString progress;
    DuringExport step(window.form, [&](int call) {
      if (call != 1) return;  // entry 0 is written, entry 1 not yet begun
      progress = window.form.Progress()->text();
      stop(window);
    });
    window.Export();

    EXPECT_EQ(progress, "1 из 3");
    EXPECT_TRUE(window.errors.empty()) << window.errors.front().toStdString();
    EXPECT_TRUE(fs::exists(run.Out("Первый.ert")));
    EXPECT_FALSE(fs::exists(run.Out("Второй.ert")));
    EXPECT_FALSE(fs::exists(run.Out("Третий.ert")));
    EXPECT_EQ(window.StatusText(), StoppedStatus(1, 3));
    EXPECT_FALSE(window.form.ExportRunning());
    const bool closed = std::string(how) == "close";
    EXPECT_EQ(window.form.isVisible(), !closed);
    EXPECT_EQ(static_cast<bool>(window.form.State().MdStorage), !closed);
  }
}

// A stop in the middle of a long run ends it within a fraction of a second
// (the run is on its own thread, the window takes the stop at once), and the
// files on the disk are exactly those the window counts: the first N of the
// list.
TEST(KarvelExportTest, StopOnALongRunEndsSoonAndTheWindowMatchesTheDisk) {
  MdFixture fixture;
  constexpr int kEntries = 20000;
  for (int i = 0; i < kEntries; ++i) {
    fixture.entries.push_back({.report = true,
                               .id = std::to_string(i + 1),
                               .name = "R" + std::to_string(i),
                               .dialog = ""});
  }
  ExportThroughForm run(fixture);
  KarvelWindow& window = run.window;
  window.form.show();
  window.Button("RxSpeedButton2")->click();
  // Some files made, far from all.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const QString shown = window.form.Progress()->text();
        return !window.form.ExportRunning() || shown.section(' ', 0, 0).toInt() >= 100;
      },
      60000));
  ASSERT_TRUE(window.form.ExportRunning()) << "the run ended before the stop";
  const auto asked = std::chrono::steady_clock::now();
  QTest::keyClick(window.List(), Qt::Key_Escape);
  window.WaitForExport();
  const auto took = std::chrono::steady_clock::now() - asked;
  EXPECT_LT(took, std::chrono::milliseconds(1000));
  ::testing::Test::RecordProperty(
      "stop_ms",
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));

  EXPECT_TRUE(window.errors.empty()) << window.errors.front().toStdString();
  int files = 0;
  for (const auto& item : fs::directory_iterator(run.Out(""))) {
    files += item.path().extension() == ".ert";
  }
  ::testing::Test::RecordProperty("files_at_stop", files);
  ASSERT_GT(files, 0);
  ASSERT_LT(files, kEntries);
  EXPECT_EQ(window.StatusText(), StoppedStatus(files, kEntries));
  for (int i = 0; i < kEntries; i += 397) {
    EXPECT_EQ(fs::exists(run.Out("R" + std::to_string(i) + ".ert")), i < files) << i;
  }
}

// A cancelled choice keeps the staged pictures: the export after it still
// carries them; and a picture whose staged copy is gone ends that entry with
// one error naming the picture, the earlier file of that name untouched.
TEST(KarvelExportTest, CancelThenExportWithPictures) {
  MdFixture fixture;
  fixture.entries = {{.report = true,
                      .id = "1",
                      .name = "Рисунок",
                      .dialog = testing::PictureLine("PICTURE", "1")}};
  fixture.pictures = {{"Gallery", "g"}, {"Container.Contents", "c"}, {"__Picture.00000001", "p1"}};
  ExportThroughForm run(fixture);
  KarvelWindow& window = run.window;
  window.Choose(std::nullopt);
  window.Pictures()->setChecked(true);
  window.Export();
  EXPECT_TRUE(window.errors.empty()) << window.errors.front().toStdString();
  const fs::path file = run.Out("Рисунок.ert");
  EXPECT_EQ(testing::StreamBytes(testing::ReadCompoundFile(file), "Picture/__Picture.00000001"),
            "p1");
  EXPECT_EQ(window.StatusText(), FinalStatus(1));

  const std::string exported = testing::ReadFileBytes(file);
  fs::remove(window.form.State().staging->PackPath());
  window.Export();
  ASSERT_EQ(window.errors.size(), 1u);
  EXPECT_NE(window.errors[0].toStdString().find("«Picture/Gallery» в файле"), std::string::npos)
      << window.errors[0].toStdString();
  EXPECT_EQ(testing::ReadFileBytes(file), exported);
  EXPECT_EQ(window.StatusText(), "");  // nothing of the earlier run's count
  size_t files = 0;
  for (const auto& item : fs::directory_iterator(run.Out(""))) files += item.is_regular_file();
  EXPECT_EQ(files, 1u);  // OutExtForms holds the exported file only
}

TEST(KarvelExportTest, SampleExportsWithPicturesOnAndOff) {
  const fs::path sample = fs::path(ERT_SHARED_DIR) / "samples" / "vetrf-1Cv7.MD";
  if (!fs::exists(sample)) GTEST_SKIP() << "no " << sample;
  for (const bool pictures : {false, true}) {
    SCOPED_TRACE(pictures);
    TempDir dir;
    const fs::path md = dir.path() / "1Cv7.MD";
    fs::copy_file(sample, md);
    const std::string bytes = testing::ReadFileBytes(md);
    KarvelWindow window;
    window.Choose(md);
    window.Pictures()->setChecked(pictures);
    window.Export();
    EXPECT_TRUE(window.errors.empty()) << window.errors.front().toStdString();
    EXPECT_EQ(window.StatusText(), FinalStatus(2));
    int files = 0;
    for (const auto& item : fs::directory_iterator(dir.path() / "OutExtForms")) {
      if (item.path().extension() != ".ert") continue;
      ++files;
      bool olefile = false;
      const auto ours = testing::ReadCompoundFile(item.path());
      const auto theirs = testing::ReadTreeWithOlefile(item.path(), &olefile);
      EXPECT_FALSE(ours.empty()) << item.path();
      if (olefile) {
        EXPECT_EQ(ours, theirs) << item.path();
      }
      const auto& paths = ours.Paths();
      for (const char* name :
           {"Container.Contents", "Dialog Stream", "Main MetaData Stream", "Inplace description"}) {
        EXPECT_NE(std::find(paths.begin(), paths.end(), name), paths.end())
            << item.path() << " lacks " << name;
      }
    }
    EXPECT_EQ(files, 2);
    EXPECT_EQ(testing::ReadFileBytes(md), bytes);
  }
}

}  // namespace
}  // namespace karvel
