// The windows started with an argument (`karvel FILE`, `ostrina FOLDER`):
// the command line read, and the form given the file or folder doing what it
// does after the same choice in its dialog, errors included.
#include "ui_common/start_argument.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPlainTextEdit>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "exporter/tests/md_fixture.h"
#include "optimizer/core/run.h"
#include "optimizer/tests/fixture/ert_fixture.h"
#include "optimizer/ui/UOstrina.h"
#include "tests/gui/karvel_window.h"

namespace {

namespace fs = std::filesystem;

// The current folder for one test; a relative argument is read from it.
class InFolder {
 public:
  // previous_ is set before the body changes folder, so it holds the folder to go back to.
  explicit InFolder(const fs::path& folder) : previous_(fs::current_path()) {
    fs::current_path(folder);
  }
  // An InFolder declared after a temporary folder is destroyed before it, so the process has
  // already left that folder when its owner goes away.
  ~InFolder() { fs::current_path(previous_); }

 private:
  fs::path previous_;
};

// An empty exit_status means the start goes on with the path. After "--" a word that begins with a
// dash is taken as a path, and two arguments give status 2 even when the first is --help.
TEST(StartArgumentTest, OneOptionalPathHelpAndWrongUse) {
  const struct {
    QStringList arguments;  // after the program's name
    QString path;
    std::optional<int> exit_status;
  } cases[] = {
      {{}, "", std::nullopt},
      {{"/base/1Cv7.MD"}, "/base/1Cv7.MD", std::nullopt},
      {{"Отчеты"}, "Отчеты", std::nullopt},
      {{"--help"}, "", 0},
      {{"--", "--help"}, "--help", std::nullopt},  // a file of that name
      {{"--", "-x"}, "-x", std::nullopt},
      {{"-x"}, "", 2},
      {{"a", "b"}, "", 2},
      {{"--help", "a"}, "", 2},
  };
  for (const auto& c : cases) {
    const ui_common::StartArgument start =
        ui_common::ReadStartArgument(QStringList{"karvel"} + c.arguments, "karvel [1Cv7.MD]");
    // The joined arguments in the message tell which row of the table failed.
    EXPECT_EQ(start.path, c.path) << c.arguments.join(' ').toStdString();
    EXPECT_EQ(start.exit_status, c.exit_status) << c.arguments.join(' ').toStdString();
  }
}

// One entry is a report and the other is not, so the caption checked below counts one of each
// kind.
karvel::testing::MdFixture TwoEntriesOnePicture() {
  karvel::testing::MdFixture fixture;
  fixture.config_name = "Торговля";
  fixture.entries = {{.report = true, .id = "12", .name = "Продажи", .dialog = ""},
                     {.report = false, .id = "7", .name = "Загрузка", .dialog = ""}};
  fixture.pictures = {{"Gallery", "gallery"}, {"__Picture.1", "bmp-one"}};
  return fixture;
}

// What a window shows and holds after a catalogue build.
struct KarvelOutcome {
  std::string caption;
  std::vector<std::string> entries;
  std::vector<bool> checks;
  size_t staged_pictures;
  std::vector<QString> error_texts;
  std::vector<QString> error_details;
  std::vector<QString> notices;
  // The one field in which the two ways of opening are expected to differ; the test evens it out
  // before it compares.
  int chooser_calls;

  // Copies the window's state as it stands now, so it must be built after the file was opened;
  // what the window does later does not show in it.
  explicit KarvelOutcome(karvel::testing::KarvelWindow& window)
      : caption(window.Caption()),
        entries(window.EntryTexts()),
        checks(window.Checks()),
        staged_pictures(window.form.State().StagedPictureNames().size()),
        error_texts(window.error_texts),
        error_details(window.error_details),
        notices(window.notices),
        chooser_calls(window.chooser_calls) {}
  // The defaulted comparison takes in every field, so a field added to the struct is compared
  // without a change here.
  bool operator==(const KarvelOutcome&) const = default;
};

// googletest finds this by argument lookup and calls it when a comparison fails. Checks, pictures,
// details and notices are compared but not printed, so two outcomes can differ and still print
// alike.
void PrintTo(const KarvelOutcome& outcome, std::ostream* out) {
  *out << outcome.caption << " / " << outcome.entries.size() << " entries / "
       << outcome.error_texts.size() << " errors";
  for (const QString& text : outcome.error_texts) *out << "\n  " << text.toStdString();
}

// The same path chosen in the dialog of one window and given to another as
// its argument: the same catalogue, or the same error box.
TEST(KarvelStartFileTest, BuildsWhatTheDialogBuildsAndShowsItsErrors) {
  karvel::testing::TempDir dir;
  const fs::path md = dir.path() / "1Cv7.MD";
  karvel::testing::WriteMd(md, TwoEntriesOnePicture());
  const fs::path text = dir.path() / "notes.MD";
  // The temporary stream is closed at the end of the statement, so the text is in the file before
  // a window opens it.
  std::ofstream(text) << "not a compound file";
  const fs::path empty = dir.path() / "empty.MD";
  karvel::testing::WriteMd(empty, karvel::testing::MdFixture{});
  fs::create_directory(dir.path() / "folder.MD");

  // The first path builds a catalogue; the other four are a file of another format, a
  // configuration with no entries, a missing file and a folder with a file's extension.
  for (const fs::path& file :
       {md, text, empty, dir.path() / "missing.MD", dir.path() / "folder.MD"}) {
    // Both windows are new for each path, so error boxes and notices of an earlier path cannot
    // enter the comparison.
    karvel::testing::KarvelWindow by_dialog;
    by_dialog.Choose(file);
    karvel::testing::KarvelWindow by_argument;
    by_argument.form.OpenConfiguration(QString::fromStdU16String(file.u16string()));
    KarvelOutcome dialog(by_dialog);
    KarvelOutcome argument(by_argument);
    // The dialog's window has counted one call of the chooser. The copy is given the same count so
    // that the rest can be compared as a whole; the window's own count is checked to be 0 below.
    argument.chooser_calls = 1;  // the argument asks no dialog
    EXPECT_EQ(argument, dialog) << file;
    EXPECT_EQ(by_argument.chooser_calls, 0);
    EXPECT_EQ(by_argument.form.OpenDialog1().folder, "") << "the dialog was never set up";
  }
  // The fixture's file lists; the others give one error box each, naming the file.
  karvel::testing::KarvelWindow window;
  window.form.OpenConfiguration(QString::fromStdU16String(md.u16string()));
  EXPECT_EQ(window.Caption(), " Karvel:  Торговля          Отчетов: 1   Обработок: 1");
  EXPECT_EQ(window.Checks(), (std::vector<bool>{true, true}));
  // The same window opens a second file. One error in total therefore shows both that the good
  // file gave none and that the bad one gave a single box.
  window.form.OpenConfiguration(QString::fromStdU16String(text.u16string()));
  // An ASSERT, because the next line reads element 0.
  ASSERT_EQ(window.error_texts.size(), 1u);
  EXPECT_TRUE(window.error_texts[0].contains(QString::fromStdU16String(text.u16string())));
}

TEST(KarvelStartFileTest, RelativePathIsReadFromTheCurrentFolder) {
  karvel::testing::TempDir dir;
  karvel::testing::WriteMd(dir.path() / "1Cv7.MD", TwoEntriesOnePicture());
  // Must follow the writing of the file and stay in scope to the end of the test: the bare name
  // below has a meaning only in this folder.
  InFolder here(dir.path());
  karvel::testing::KarvelWindow window;
  window.form.OpenConfiguration("1Cv7.MD");
  EXPECT_TRUE(window.errors.empty());
  EXPECT_EQ(window.EntryTexts().size(), 2u);
  // OutExtForms next to the file, and the next dialog opens in its folder.
  EXPECT_TRUE(fs::is_directory(dir.path() / "OutExtForms"));
  // No file is given to the dialog here; the call is made for the settings it leaves behind. Their
  // folder is the full path, although the argument was a bare name.
  window.Choose(std::nullopt);
  EXPECT_EQ(window.dialog_settings.folder, QString::fromStdU16String(dir.path().u16string()));
}

// Decodes the path's native bytes the way Qt decodes file names, so the result can be compared
// with text the form shows.
QString QPath(const fs::path& path) { return QFile::decodeName(path.c_str()); }

// A form whose message boxes are replaced by callbacks, so a run needs nobody to press a button.
// The error callback holds this object's address, so the object must stay where it was made.
struct OstrinaRun {
  OstrinaRun() {
    form.SetErrorBox([this](QWidget*, const QString& text, const QString& details) {
      errors.push_back(text);
      details_shown.push_back(details);
    });
    // Answers each question at once and with the same values.
    form.SetQuestionBox([](QWidget*, const QString&) { return ostrina::RunAnswer{true, false}; });
  }
  // Handles the event loop while it waits, so that work queued for the form gets done; false means
  // that the run was still going after 20 seconds.
  bool Ends() {
    return QTest::qWaitFor([this] { return !form.Running(); }, 20000);
  }

  ostrina::TForm1 form;
  std::vector<QString> errors;
  std::vector<QString> details_shown;
};

TEST(OstrinaStartFolderTest, RunsAsAfterTheDialogWithAbsolutePathsInTheLog) {
  ostrina_test::ScratchDir folder;
  ostrina_test::WriteCompoundFile(folder.path() / "a.ert",
                                  ostrina_test::ErtElements("", ostrina_test::BigMetaData(20000)));
  // Taken before the run, which rewrites the file; the expected log line needs both the old and
  // the new size.
  const auto old_size = fs::file_size(folder.path() / "a.ert");
  // With the parent as current folder, the folder's bare name is a valid relative path.
  InFolder here(folder.path().parent_path());

  OstrinaRun run;
  // Text that must be gone afterwards: the log is compared whole, not searched for a line.
  run.form.Memo1()->setPlainText("the log of an earlier run");
  // Relative, with a trailing separator doubled: the log shows the path the
  // dialog would give.
  run.form.RunFolder(QPath(folder.path().filename()) + "//");
  // Log, caption and file size are final only after the run has ended, so the test stops here if
  // it has not.
  ASSERT_TRUE(run.Ends());
  EXPECT_TRUE(run.errors.empty());
  const std::string a = folder.folder() + "a.ert";
  EXPECT_EQ(run.form.Memo1()->toPlainText().toStdString(),
            ostrina::SizeLogLine(a, old_size, fs::file_size(a)));
  EXPECT_EQ(run.form.Panel1Caption(), "Обработано 1 файлов, оптимизировано 1  ");
}

TEST(OstrinaStartFolderTest, PathThatIsNoFolderShowsTheErrorAndRunsNothing) {
  ostrina_test::ScratchDir folder;
  const fs::path file = folder.path() / "a.ert";
  ostrina_test::WriteCompoundFile(file,
                                  ostrina_test::ErtElements("", ostrina_test::BigMetaData(20000)));
  // Kept to show at the end that naming the file as a folder left its bytes alone.
  const std::string bytes = ostrina_test::ReadFileBytes(file);
  const struct {
    fs::path path;
    const char* cause;
  } cases[] = {{file, "это не папка"}, {folder.path() / "missing", "папка не найдена"}};
  for (const auto& c : cases) {
    OstrinaRun run;
    run.form.Memo1()->setPlainText("the log of an earlier run");
    run.form.RunFolder(QPath(c.path));
    // Checked without waiting: the refusal is complete when RunFolder returns, with the box
    // already shown.
    EXPECT_FALSE(run.form.Running());
    ASSERT_EQ(run.errors.size(), 1u) << c.path;
    EXPECT_EQ(run.errors[0], "Не удалось открыть папку " + QPath(c.path) + ": " + c.cause + ".");
    EXPECT_TRUE(run.details_shown[0].contains(QPath(c.path)));
    // The old log is cleared even though no run began, so the form does not show an earlier result
    // beside the error.
    EXPECT_TRUE(run.form.Memo1()->toPlainText().isEmpty());
    EXPECT_TRUE(run.form.Panel1Caption().isEmpty());
  }
  EXPECT_EQ(ostrina_test::ReadFileBytes(file), bytes);
}

}  // namespace
