// Karvel's window: its controls at start, the layout on resize, and the
// catalogue build, check-all, cancel and close driven through the form.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "exporter/tests/md_fixture.h"
#include "tests/gui/karvel_window.h"

namespace karvel {
namespace {

namespace fs = std::filesystem;
using testing::FixtureEntry;
using testing::KarvelWindow;
using testing::MdFixture;
using testing::TempDir;

// Expected marks for the three-entry fixture, one value per list row from the top.
const std::vector<bool> kAllChecked3 = {true, true, true};

// The entries are stored as report, processing, report, so the list order and the counts in the
// caption cannot come out right by merely copying the stored order. Two reports and one processing
// give "Отчетов: 2   Обработок: 1". The picture list makes two names for the staging checks.
MdFixture ThreeEntriesTwoPictures() {
  MdFixture fixture;
  fixture.config_name = "Торговля";
  fixture.entries = {{.report = true, .id = "12", .name = "Продажи", .dialog = ""},
                     {.report = false, .id = "7", .name = "Загрузка", .dialog = ""},
                     {.report = true, .id = "3", .name = "Остатки", .dialog = ""}};
  fixture.pictures = {{"Gallery", "gallery"}, {"__Picture.1", "bmp-one"}};
  return fixture;
}

// Rows as the list shows them: both reports first, then the processing, although the fixture
// stores id 7 between the reports. Id 12 stands before 3, so the rows are not in numeric order.
// Tests that address rows by index rely on this: row 0 is id 12, row 1 is id 3, row 2 is id 7.
const std::vector<std::string> kThreeEntries = {"12,Продажи,,   [отчет]", "3,Остатки,,   [отчет]",
                                                "7,Загрузка,,   [обработка]"};

// One row of the expected button table. The geometry is relative to the parent widget, here the
// panel, and the tooltip is UTF-8, as toStdString() returns it.
struct ControlPlace {
  const char* name;
  QRect geometry;
  const char* tooltip;
};

TEST(KarvelWindowTest, StartsWithTheDeclaredControls) {
  KarvelWindow window;
  TForm1& form = window.form;
  EXPECT_EQ(form.objectName(), "Form1");
  EXPECT_EQ(window.Caption(), " Karvel");
  EXPECT_EQ(form.size(), QSize(1024, 640));
  EXPECT_EQ(form.palette().color(QPalette::Window), QColor(0xB9, 0xD1, 0xEA));
  EXPECT_FALSE(form.windowIcon().isNull());
  // Where the platform cannot make the window translucent the value is kept
  // and the window simply stays opaque.
  EXPECT_NEAR(form.windowOpacity(), 240.0 / 255.0, 0.005);

  // The heights add up without gaps: a margin of 2, the list's 592, the panel's 44 and a margin of
  // 2 make 640. The panel therefore starts at 2 + 592 = 594, and both are 1024 - 4 = 1020 wide.
  EXPECT_EQ(window.List()->geometry(), QRect(2, 2, 1020, 592));
  EXPECT_EQ(window.List()->count(), 0);
  EXPECT_EQ(window.List()->palette().color(QPalette::Base), QColor(Qt::white));
  EXPECT_EQ(window.List()->font().pixelSize(), 13);
  EXPECT_EQ(window.Panel()->geometry(), QRect(2, 594, 1020, 44));
  EXPECT_EQ(window.StatusText(), "");
  EXPECT_TRUE(window.Memo()->isHidden());
  // The hidden memo starts with this text, and the export tests expect log lines to follow it, so
  // changing it here changes their expected text too.
  EXPECT_EQ(window.Memo()->toPlainText(), "Memo1");
  EXPECT_EQ(window.Memo()->geometry(), QRect(232, 184, 617, 257));

  // Fatal, because the lines below dereference the pointer.
  ASSERT_NE(window.Pictures(), nullptr);
  EXPECT_EQ(window.Pictures()->parentWidget(), window.Panel());
  // 129 wide, or wider where the fallback font needs it to show the caption.
  const QRect option = window.Pictures()->geometry();
  EXPECT_EQ(option.topLeft(), QPoint(392, 13));
  EXPECT_EQ(option.height(), 20);
  EXPECT_GE(option.width(), std::max(129, window.Pictures()->sizeHint().width()));
  EXPECT_EQ(window.Pictures()->text(), "Выгрузить картинки");
  EXPECT_FALSE(window.Pictures()->isChecked());

  // Listed from left to right, which is not the order of the numbers in the names: the button with
  // 2 stands last. It ends at 301 + 70 = 371, leaving 21 pixels before the picture option at 392.
  const ControlPlace buttons[] = {
      {"RxSpeedButton1", QRect(17, 6, 70, 35), "Выбрать 1Cv7.MD (Ctrl+O)"},
      {"RxSpeedButton3", QRect(113, 6, 70, 35), "Выбрать все (Ctrl+A)"},
      {"RxSpeedButton4", QRect(206, 6, 70, 35), "Отменить все (Ctrl+Shift+A)"},
      {"RxSpeedButton2", QRect(301, 6, 70, 35), "Выгрузка в ert (Ctrl+E)"},
  };
  for (const ControlPlace& place : buttons) {
    SCOPED_TRACE(place.name);
    QToolButton* button = window.Button(place.name);
    // A missing button ends the whole test here, not just this round of the loop, since the checks
    // below need the pointer.
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->parentWidget(), window.Panel());
    EXPECT_EQ(button->geometry(), place.geometry);
    EXPECT_EQ(button->toolTip().toStdString(), place.tooltip);
    EXPECT_TRUE(button->autoRaise());
    EXPECT_EQ(button->iconSize(), QSize(32, 32));
    EXPECT_FALSE(button->icon().isNull());
    EXPECT_TRUE(button->text().isEmpty());
    EXPECT_TRUE(button->isEnabled());
  }
}

TEST(KarvelWindowTest, ListKeepsItsDistanceToTheBottomOnResize) {
  KarvelWindow window;
  // Shown before resizing, because Qt holds back the resize event of a hidden widget until it is
  // shown.
  window.form.show();
  // A long status line must neither widen the window nor stop it shrinking.
  // Where a count would not fit beside the controls the panel gives the
  // status a row of its own under them.
  window.Status()->setText(QString(400, QChar('x')));
  // The sizes go from wide to narrow and back to wide, so the last step also proves that the panel
  // gives up the extra status row and returns to its single-row height.
  const struct {
    QSize size;
    bool status_row;
  } sizes[] = {{QSize(1024, 640), false}, {QSize(700, 400), true}, {QSize(1400, 900), false}};
  for (const auto& [size, status_row] : sizes) {
    SCOPED_TRACE(size.width());
    window.form.resize(size);
    // Lets pending layout work finish before any geometry is read.
    QApplication::processEvents();
    EXPECT_EQ(window.form.size(), size);
    const QRect list = window.List()->geometry();
    EXPECT_EQ(list.topLeft(), QPoint(2, 2));
    EXPECT_EQ(list.width(), size.width() - 4);
    const int panel = window.Panel()->height();
    // The space under the list, less the bottom margin of 2, must equal the panel's height. At
    // 1024x640 that is 640 - 2 - (2 + 592) = 44. The sum y + height is used because
    // QRect::bottom() is one less than that.
    EXPECT_EQ(size.height() - 2 - (list.y() + list.height()), panel);
    EXPECT_EQ(panel > 44, status_row) << panel;
    // The buttons keep their place in the panel even when it grows for the status row.
    EXPECT_EQ(window.Button("RxSpeedButton2")->geometry(), QRect(301, 6, 70, 35));
  }
}

// Follows one choice through all it sets: the dialog's settings, the caption, the rows and their
// marks, the staged pictures and the export folder. It then repeats the choice on a changed list.
TEST(KarvelCatalogueTest, BuildSetsCaptionAndListsEveryEntryChecked) {
  TempDir dir;
  const fs::path md = dir.path() / "1Cv7.MD";
  testing::WriteMd(md, ThreeEntriesTwoPictures());
  KarvelWindow window;
  window.Choose(md);

  EXPECT_EQ(window.chooser_calls, 1);
  EXPECT_EQ(window.dialog_settings.filter, "Файл метаданных (*.md)");
  EXPECT_EQ(window.dialog_settings.default_suffix, "md");
  EXPECT_EQ(window.dialog_settings.title, "Выбери файл метаданных (1Cv7.MD)");
  EXPECT_TRUE(window.errors.empty()) << window.errors.front().toStdString();
  EXPECT_TRUE(window.notices.empty());
  EXPECT_EQ(window.Caption(), " Karvel:  Торговля          Отчетов: 2   Обработок: 1");
  EXPECT_EQ(window.EntryTexts(), kThreeEntries);
  EXPECT_EQ(window.Checks(), kAllChecked3);
  EXPECT_EQ(window.List()->visualItemRect(window.List()->item(0)).height(), 16);
  EXPECT_EQ(window.StatusText(), "");
  EXPECT_EQ(window.form.State().StagedPictureNames().size(), 2u);
  // Staging must exist before the next check follows the pointer to its pack file.
  ASSERT_TRUE(window.form.State().staging);
  EXPECT_TRUE(fs::exists(window.form.State().staging->PackPath()));
  // The export folder receives nothing but exported files.
  EXPECT_TRUE(fs::is_empty(dir.path() / "OutExtForms"));

  // Choosing the same file again rebuilds the list, every entry checked.
  window.Button("RxSpeedButton4")->click();
  // The marks were all cleared just before this, so three checked rows afterwards can only come
  // from a rebuilt list. Had the old marks been kept, the result would be three times false.
  window.Choose(md);
  EXPECT_EQ(window.EntryTexts(), kThreeEntries);
  EXPECT_EQ(window.Checks(), kAllChecked3);
}

// A configuration with entries is chosen first, so that there is a list and a caption for the
// empty one to clear. The empty configuration is reported as a notice, not as an error.
TEST(KarvelCatalogueTest, ConfigurationWithoutEntriesShowsTheNotice) {
  TempDir dir;
  const fs::path full = dir.path() / "full.MD";
  const fs::path empty = dir.path() / "empty.MD";
  testing::WriteMd(full, ThreeEntriesTwoPictures());
  testing::WriteMd(empty, MdFixture{});
  KarvelWindow window;
  window.Choose(full);
  const std::string caption = window.Caption();

  window.Choose(empty);
  ASSERT_EQ(window.notices.size(), 1u);
  EXPECT_EQ(window.notices[0], "В данной конфигурации встроенные отчеты и обработки отсуствуют!");
  EXPECT_TRUE(window.errors.empty());
  EXPECT_EQ(window.List()->count(), 0);
  // Proves that the first choice did change the caption; without this the next check could pass on
  // a caption that was never set.
  EXPECT_NE(caption, " Karvel");
  EXPECT_EQ(window.Caption(), " Karvel");  // nothing of the previous file over the empty list
}

// Caption, list and status tell of the configuration chosen last: a wrong
// file or one without reports leaves nothing of the earlier one shown, and
// no empty OutExtForms beside it; a new choice clears the earlier run's count.
TEST(KarvelCatalogueTest, NothingOfAnEarlierConfigurationStaysShown) {
  TempDir dir;
  const fs::path good = dir.path() / "good" / "1Cv7.MD";
  const fs::path text = dir.path() / "text" / "1Cv7.MD";
  const fs::path empty = dir.path() / "empty" / "1Cv7.MD";
  // Each file gets a folder of its own, because OutExtForms is made beside the chosen file and the
  // test counts what lies in that folder.
  for (const fs::path& md : {good, text, empty}) fs::create_directories(md.parent_path());
  testing::WriteMd(good, ThreeEntriesTwoPictures());
  testing::WriteFileBytes(text, "1C:Enterprise\r\nэто текст\r\n");
  testing::WriteMd(empty, MdFixture{});
  const std::string good_caption = " Karvel:  Торговля          Отчетов: 2   Обработок: 1";
  const std::string exported = testing::FinalStatus(3);

  // Each case expects exactly one message: an error box for the text file, a notice for the
  // configuration without entries. The path member is a reference, so the paths above must outlive
  // this array.
  const struct {
    const fs::path& md;
    size_t errors;
    size_t notices;
  } wrong[] = {{text, 1, 0}, {empty, 0, 1}};
  for (const auto& [md, errors, notices] : wrong) {
    SCOPED_TRACE(md.parent_path().filename().string());
    KarvelWindow window;
    window.Choose(good);
    window.Export();
    // The count and the caption must really be there before the wrong choice, or finding them gone
    // later would prove nothing.
    ASSERT_EQ(window.StatusText(), exported);
    ASSERT_EQ(window.Caption(), good_caption);

    window.Choose(md);
    EXPECT_EQ(window.errors.size(), errors);
    EXPECT_EQ(window.notices.size(), notices);
    EXPECT_EQ(window.List()->count(), 0);
    EXPECT_EQ(window.Caption(), " Karvel");
    EXPECT_EQ(window.StatusText(), "");
    EXPECT_FALSE(fs::exists(md.parent_path() / "OutExtForms"));
    // Counts the folder's entries; the one allowed is the chosen file itself, so a leftover of any
    // name fails, not only OutExtForms.
    EXPECT_EQ(std::distance(fs::directory_iterator(md.parent_path()), fs::directory_iterator()), 1)
        << "nothing but the chosen file";
    EXPECT_TRUE(fs::exists(md));

    // Back to the good one: its list, no count of the earlier run.
    window.Export();
    window.Choose(good);
    EXPECT_EQ(window.Caption(), good_caption);
    EXPECT_EQ(window.StatusText(), "");
  }
}

// Cancel must leave the list, marks, caption, open storage and staged pictures as they were, so
// that an export can still follow it.
TEST(KarvelCatalogueTest, CancelKeepsTheWholeWorkingState) {
  TempDir dir;
  const fs::path md = dir.path() / "1Cv7.MD";
  testing::WriteMd(md, ThreeEntriesTwoPictures());
  KarvelWindow window;
  window.Choose(md);
  ASSERT_TRUE(window.form.State().staging);
  // The path and the names are copied before the cancel, so the later checks compare with the
  // earlier state and not with whatever the form holds by then.
  const fs::path pack = window.form.State().staging->PackPath();
  const std::vector<std::string> staged = window.form.State().StagedPictureNames();
  ASSERT_EQ(staged.size(), 2u);
  // One cleared mark tells a kept list from a rebuilt one: a rebuild would check every row and
  // give true, true, true instead of true, false, true.
  window.List()->item(1)->setCheckState(Qt::Unchecked);
  const std::string caption = window.Caption();

  // An empty optional stands for the user cancelling the dialog. The call count of 2 below
  // confirms that the dialog was asked for again.
  window.Choose(std::nullopt);
  EXPECT_EQ(window.chooser_calls, 2);
  EXPECT_TRUE(fs::exists(pack));
  EXPECT_EQ(window.form.State().StagedPictureNames(), staged);
  EXPECT_EQ(window.EntryTexts(), kThreeEntries);
  EXPECT_EQ(window.Checks(), (std::vector<bool>{true, false, true}));
  EXPECT_EQ(window.Caption(), caption);
  EXPECT_TRUE(window.form.State().MdStorage);
  EXPECT_TRUE(fs::is_directory(dir.path() / "OutExtForms"));
}

TEST(KarvelCatalogueTest, CheckAllAndUncheckAll) {
  KarvelWindow window;
  // On an empty list both do nothing.
  window.Button("RxSpeedButton3")->click();
  window.Button("RxSpeedButton4")->click();
  EXPECT_EQ(window.List()->count(), 0);

  TempDir dir;
  const fs::path md = dir.path() / "1Cv7.MD";
  testing::WriteMd(md, ThreeEntriesTwoPictures());
  window.Choose(md);
  // Both clicks start from mixed marks, so a button that toggled rather than set them would fail.
  // Here the rows are false, true, true and must all become false; toggling would give true,
  // false, false.
  window.List()->item(0)->setCheckState(Qt::Unchecked);
  window.Button("RxSpeedButton4")->click();
  EXPECT_EQ(window.Checks(), (std::vector<bool>{false, false, false}));
  window.List()->item(2)->setCheckState(Qt::Checked);
  window.Button("RxSpeedButton3")->click();
  EXPECT_EQ(window.Checks(), kAllChecked3);
}

// A configuration without its picture storage is still listed with its caption, but one error is
// shown and the rows stay unchecked, unlike after a normal build.
TEST(KarvelCatalogueTest, MissingPictureStorageLeavesEntriesUnchecked) {
  TempDir dir;
  const fs::path md = dir.path() / "1Cv7.MD";
  MdFixture fixture = ThreeEntriesTwoPictures();
  fixture.has_picture_storage = false;
  testing::WriteMd(md, fixture);
  KarvelWindow window;
  window.Choose(md);

  ASSERT_EQ(window.errors.size(), 1u);
  // The message has to name both the storage that is absent and the file it was looked for in.
  EXPECT_NE(window.errors[0].indexOf("Picture"), -1) << window.errors[0].toStdString();
  EXPECT_NE(window.errors[0].indexOf("1Cv7.MD"), -1) << window.errors[0].toStdString();
  EXPECT_EQ(window.Caption(), " Karvel:  Торговля          Отчетов: 2   Обработок: 1");
  EXPECT_EQ(window.EntryTexts(), kThreeEntries);
  EXPECT_EQ(window.Checks(), (std::vector<bool>{false, false, false}));
}

TEST(KarvelCatalogueTest, FileThatIsNoConfigurationShowsOneErrorBox) {
  TempDir dir;
  const fs::path bogus = dir.path() / "1Cv7.MD";
  // The temporary stream closes at the end of this statement, so the file is complete before it is
  // chosen. Its 19 bytes are fewer than the 512 of a compound file header, which is the reason the
  // expected message gives.
  std::ofstream(bogus) << "not a compound file";
  KarvelWindow window;
  window.Choose(bogus);
  ASSERT_EQ(window.errors.size(), 1u);
  // Plain words first, the status in the details.
  const QString path = QString::fromStdU16String(bogus.u16string());
  EXPECT_EQ(window.error_texts[0],
            "Не удалось открыть файл метаданных " + path +
                ": не является составным файлом: он короче заголовка в 512 байт.");
  // The details in Russian too, with the step, the status name and value.
  EXPECT_EQ(window.error_details[0],
            path +
                ": открыть файл метаданных: не является составным файлом: он короче заголовка "
                "в 512 байт (STG_E_INVALIDHEADER 0x800300FB).");
  EXPECT_EQ(window.List()->count(), 0);
  EXPECT_EQ(window.Caption(), " Karvel");
}

TEST(KarvelCatalogueTest, CloseDeletesExactlyTheStagedFiles) {
  TempDir dir;
  const fs::path md = dir.path() / "1Cv7.MD";
  testing::WriteMd(md, ThreeEntriesTwoPictures());
  const fs::path out = dir.path() / "OutExtForms";
  // The export folder exists beforehand and holds a file of the user's, so the test can show that
  // closing removes neither.
  fs::create_directories(out);
  const fs::path bystander = out / "notes.txt";
  std::ofstream(bystander) << "mine";

  KarvelWindow window;
  window.form.show();
  window.Choose(md);
  ASSERT_TRUE(window.form.State().staging);
  // Copied before the close, since the check that the folder is gone needs its path afterwards.
  const fs::path staging = window.form.State().staging->path();
  ASSERT_TRUE(fs::is_directory(staging));
  EXPECT_TRUE(window.form.close());

  EXPECT_FALSE(fs::exists(staging));
  EXPECT_TRUE(fs::exists(bystander));
  EXPECT_TRUE(fs::is_directory(out));
  // Checked while the window object still lives, so it is the close that must release these, not
  // the destructor.
  EXPECT_FALSE(window.form.State().MdStorage);
  EXPECT_FALSE(window.form.State().MetaStreamCopy);
}

TEST(KarvelCatalogueTest, CloseBeforeAnyChoiceDoesNothing) {
  KarvelWindow window;
  window.form.show();
  EXPECT_TRUE(window.form.close());
  EXPECT_TRUE(window.errors.empty());
}

TEST(KarvelCatalogueTest, SampleConfigurationListsItsTwoProcessings) {
  const fs::path sample = fs::path(ERT_SHARED_DIR) / "samples" / "vetrf-1Cv7.MD";
  if (!fs::exists(sample)) GTEST_SKIP() << "no " << sample;
  TempDir dir;
  const fs::path md = dir.path() / "1Cv7.MD";
  // Works on a copy, because choosing a file creates OutExtForms beside it and the shared samples
  // folder must not receive one.
  fs::copy_file(sample, md);
  const std::string bytes = testing::ReadFileBytes(md);
  {
    // The inner scope destroys the window before the file is read again, so a change made on close
    // or destruction would show in the byte comparison too.
    KarvelWindow window;
    window.Choose(md);
    EXPECT_TRUE(window.errors.empty()) << window.errors.front().toStdString();
    EXPECT_EQ(window.Caption(), " Karvel:  Задача          Отчетов: 0   Обработок: 2");
    const std::vector<std::string> entries = window.EntryTexts();
    ASSERT_EQ(entries.size(), 2u);
    // With a start position of 0, rfind matches only at the beginning, so this tests for the id as
    // a prefix; the comma keeps a longer id from matching.
    EXPECT_EQ(entries[0].rfind("736,", 0), 0u) << entries[0];
    EXPECT_EQ(entries[1].rfind("939,", 0), 0u) << entries[1];
    for (const std::string& entry : entries) {
      EXPECT_TRUE(entry.ends_with("   [обработка]")) << entry;
    }
    EXPECT_EQ(window.Checks(), (std::vector<bool>{true, true}));
    EXPECT_TRUE(fs::is_directory(dir.path() / "OutExtForms"));
    window.form.close();
  }
  EXPECT_EQ(testing::ReadFileBytes(md), bytes);
}

// The real dialog: its filter shows 1Cv7.MD although the pattern is "*.md",
// and it answers the chosen path, or nothing on cancel.
TEST(KarvelFileDialogTest, FilterMatchesTheExtensionInAnyCase) {
  TempDir dir;
  // Two names match the filter in different case and one does not, so the test sees both what is
  // shown and what is hidden.
  for (const char* name : {"1Cv7.MD", "other.md", "notes.txt"}) {
    std::ofstream(dir.path() / name) << "x";
  }
  const QString folder = QString::fromStdU16String(dir.path().u16string());
  const OpenDialogSettings settings{"Файл метаданных (*.md)", "md",
                                    "Выбери файл метаданных (1Cv7.MD)", ""};
  for (const bool accept : {true, false}) {
    SCOPED_TRACE(accept);
    QStringList shown;
    QString title;
    bool loaded = false;
    bool closed_on_answer = false;
    QTimer driver;
    // ChooseWithFileDialog blocks in the dialog's own event loop, so the test acts from a timer
    // that fires inside that loop. The results are stored in the variables above and checked after
    // the call returns.
    QObject::connect(&driver, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      // The dialog may not be up at the first ticks; the timer then simply tries again 10 ms
      // later.
      if (!dialog) return;
      // Stopped before anything else, because qWaitFor below runs the event loop and another tick
      // would enter this handler a second time.
      driver.stop();
      title = dialog->windowTitle();
      dialog->setDirectory(folder);
      if (auto* model = dialog->findChild<QFileSystemModel*>()) {
        // The file system model fills in the background, so this waits up to five seconds for the
        // two matching rows.
        loaded = QTest::qWaitFor([&] { return model->rowCount(model->index(folder)) >= 2; }, 5000);
        // Looked up anew after the wait, since a model index should not be kept while the model
        // changes.
        const QModelIndex root = model->index(folder);
        for (int row = 0; row < model->rowCount(root); ++row) {
          shown << model->index(row, 0, root).data().toString();
        }
      }
      if (accept) {
        // Typed as a user would: the name field of Qt's dialog.
        auto* name_field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (name_field) name_field->setText(QStringLiteral("1Cv7.MD"));
        static_cast<QDialog*>(dialog)->accept();  // QFileDialog makes it protected
      } else {
        dialog->reject();
      }
      // Accepting can leave a file dialog open, for instance when it rejects the typed name. The
      // outcome is recorded first, and only then is a dialog still open forced shut, so the
      // failure is reported instead of blocking the run.
      closed_on_answer = !dialog->isVisible();
      if (!closed_on_answer)
        static_cast<QDialog*>(dialog)->done(QDialog::Rejected);  // never hang the test
    });
    driver.start(10);
    const std::optional<QString> chosen = TForm1::ChooseWithFileDialog(nullptr, settings);
    EXPECT_EQ(title, settings.title);
    EXPECT_TRUE(loaded);
    EXPECT_TRUE(closed_on_answer);
    // Sorted so that the comparison does not depend on the order of the model's rows.
    shown.sort();
    EXPECT_EQ(shown, (QStringList{"1Cv7.MD", "other.md"}));
    if (accept) {
      ASSERT_TRUE(chosen);
      // Compared as paths rather than strings, so Qt's forward slashes also match where the
      // platform's separator differs.
      EXPECT_EQ(fs::path(chosen->toStdU16String()), dir.path() / "1Cv7.MD");
    } else {
      EXPECT_FALSE(chosen);
    }
  }
}

}  // namespace
}  // namespace karvel
