#include "exporter/ui/UExportToErt.h"

#include <QAbstractItemView>
#include <QByteArray>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QListWidgetItem>
#include <QMessageBox>
#include <QResizeEvent>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QThread>
#include <algorithm>
#include <exception>
#include <filesystem>
#include <mutex>
#include <vector>

#include "container/text.h"
#include "exporter/core/window_export_view.h"
#include "exporter/core/window_texts.h"
#include "exporter/ui/catalogue_list_view.h"
#include "ui_common/batched_updates.h"
#include "ui_common/error_box.h"
#include "ui_common/screen_fit.h"
#include "ui_common/sharp_icon.h"
#include "ui_common/status_line.h"
#include "ui_karvel.h"

// The icons live in a static library, whose resource initialiser the linker
// would drop: register them by hand. Must stand outside any namespace.
static void InitKarvelResources() { Q_INIT_RESOURCE(karvel); }

namespace karvel {
namespace {

constexpr double kWindowOpacity = kWindowAlpha / 255.0;
// Wide enough for the name, size, type and date columns of the file list.
constexpr QSize kFileDialogSize(860, 540);

// Every check-list row has the same fixed height, as the layout asks.
class FixedHeightDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return {QStyledItemDelegate::sizeHint(option, index).width(), kItemHeight};
  }
};

// A typed name that names no file is looked up in its folder without
// regard to letter case: the dialog appends the default suffix in lower
// case, and 1C writes 1Cv7.MD.
class MetadataFileDialog : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;

  void accept() override {
    const QStringList files = selectedFiles();
    if (files.size() == 1 && !QFileInfo::exists(files.first())) {
      const QFileInfo typed(files.first());
      const QStringList names =
          typed.dir().entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
      for (const QString& name : names) {
        if (name.compare(typed.fileName(), Qt::CaseInsensitive) == 0) {
          found_ = typed.dir().filePath(name);
          QDialog::accept();  // Qt's own accept would look for the typed name
          return;
        }
      }
    }
    QFileDialog::accept();
  }

  // The file the user chose, or "".
  QString Chosen() const {
    if (!found_.isEmpty()) return found_;
    const QStringList files = selectedFiles();
    return files.isEmpty() ? QString() : files.first();
  }

 private:
  QString found_;
};

std::filesystem::path ToPath(const QString& file) {
  return std::filesystem::path(file.toStdU16String());
}

void ShowNoticeBox(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Information, QCoreApplication::applicationName(), text,
                  QMessageBox::Ok, parent);
  box.exec();
}

// A button's tooltip: "<hint> (<keys>)".
QString Hint(const ButtonHint& button) { return QString::fromStdString(HintWithKeys(button)); }
QKeySequence Keys(const ButtonHint& button) {
  return QKeySequence::fromString(QString::fromLatin1(button.keys), QKeySequence::PortableText);
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent), ui_(std::make_unique<Ui::TForm1>()) {
  InitKarvelResources();
  ui_->setupUi(this);
  setWindowIcon(ui_common::SharpIcon(QStringLiteral(":/karvel/karvel.png")));
  ui_->RxSpeedButton1->setIcon(ui_common::SharpIcon(QStringLiteral(":/karvel/folder.png")));
  ui_->RxSpeedButton3->setIcon(ui_common::SharpIcon(QStringLiteral(":/karvel/check_all.png")));
  ui_->RxSpeedButton4->setIcon(ui_common::SharpIcon(QStringLiteral(":/karvel/uncheck_all.png")));
  ui_->RxSpeedButton2->setIcon(ui_common::SharpIcon(QStringLiteral(":/karvel/export.png")));
  QFont list_font = ui_->CHLB->font();
  list_font.setPixelSize(kListFontPixels);
  ui_->CHLB->setFont(list_font);
  ui_->CHLB->setItemDelegate(new FixedHeightDelegate(ui_->CHLB));
  // Where "MS Sans Serif" falls back to a wider font, the option's caption
  // would be cut: the box keeps its place and grows to the right instead.
  QCheckBox* option = ui_->CheckBox1;
  option->resize(std::max(option->width(), option->sizeHint().width()), option->height());
  // The status text starts right of the option (or, in a narrow window, on
  // a row of its own under the buttons: ArrangePanel).
  status_row_left_ = option->geometry().right() + 1 + kStatusGap;
  QMargins margins = ui_->Panel1Layout->contentsMargins();
  margins.setLeft(status_row_left_);
  ui_->Panel1Layout->setContentsMargins(margins);
  // The narrowest window still holds the buttons and the whole option.
  ui_->Panel1->setMinimumWidth(status_row_left_ + margins.right() + 2 * ui_->Panel1->frameWidth());
  SetUpKeyboard();
  // Place the list and the panel now, not only when the window is first shown.
  layout()->activate();

  file_chooser_ = &TForm1::ChooseWithFileDialog;
  notice_box_ = &ShowNoticeBox;
  error_box_ = &ui_common::ShowErrorBox;

  connect(ui_->RxSpeedButton1, &QToolButton::clicked, this, &TForm1::Button1Click);
  connect(ui_->RxSpeedButton2, &QToolButton::clicked, this, &TForm1::OnExportButton);
  connect(ui_->RxSpeedButton3, &QToolButton::clicked, this, &TForm1::RxSpeedButton3Click);
  connect(ui_->RxSpeedButton4, &QToolButton::clicked, this, &TForm1::RxSpeedButton4Click);
  // A mark or the option changed while an export runs counts for the
  // entries it has not reached yet.
  connect(ui_->CHLB, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    if (!run_inputs_) return;
    const int row = ui_->CHLB->row(item);
    std::lock_guard<std::mutex> lock(run_inputs_->mutex);
    if (row >= 0 && row < static_cast<int>(run_inputs_->checked.size())) {
      run_inputs_->checked[row] = item->checkState() == Qt::Checked;
    }
  });
  connect(ui_->CheckBox1, &QCheckBox::toggled, this, [this](bool on) {
    if (run_inputs_) run_inputs_->pictures = on;
  });
  gathered_ = std::make_unique<ui_common::BatchedUpdates>(this, [this] { ShowGathered(); });
  FormCreate();
}

// Program end: the working state releases whatever it still holds, once
// the export (if one still runs) has ended.
TForm1::~TForm1() {
  if (worker_) {
    stop_requested_ = true;
    worker_->wait();
    delete worker_;
  }
}

ui_common::StatusLine* TForm1::StatusLine() const { return ui_->Panel1Caption; }
QLabel* TForm1::Progress() const { return ui_->Progress; }

void TForm1::SetUpKeyboard() {
  // The shortcuts work wherever the focus is in the window; each one's
  // button shows it in its tooltip after the hint.
  const struct {
    QToolButton* button;
    ButtonHint hint;
  } shortcuts[] = {{ui_->RxSpeedButton1, kChooseButton},
                   {ui_->RxSpeedButton3, kCheckAllButton},
                   {ui_->RxSpeedButton4, kUncheckAllButton},
                   {ui_->RxSpeedButton2, kExportButton}};
  for (const auto& [button, hint] : shortcuts) {
    button->setToolTip(Hint(hint));
    auto* shortcut = new QShortcut(Keys(hint), this);
    // Ctrl+E exports; it never stops a run, which Esc does.
    if (button == ui_->RxSpeedButton2) {
      connect(shortcut, &QShortcut::activated, this, &TForm1::Button2Click);
    } else {
      connect(shortcut, &QShortcut::activated, button, &QToolButton::click);
    }
  }
  auto* stop = new QShortcut(Keys(kStopButton), this);
  connect(stop, &QShortcut::activated, this, &TForm1::StopExport);
  // The list's own Ctrl+A (select all) would hide the window's check-all.
  ui_->CHLB->setSelectionMode(QAbstractItemView::SingleSelection);
}

void TForm1::FormCreate() {
  // The staging lists start empty in state_. The window is drawn at 240/255
  // opacity where the platform can; elsewhere the call does nothing and the
  // window stays opaque.
  setWindowOpacity(kWindowOpacity);
}

std::optional<QString> TForm1::ChooseWithFileDialog(QWidget* parent,
                                                    const OpenDialogSettings& settings) {
  MetadataFileDialog dialog(parent, settings.title, settings.folder);
  // Qt's own dialog matches the filter's patterns without regard to letter
  // case, so "*.md" also shows 1Cv7.MD on a case-sensitive file system; a
  // native dialog might not.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setNameFilter(settings.filter);
  dialog.setDefaultSuffix(settings.default_suffix);
  ui_common::SizeDialogForScreen(&dialog, parent, kFileDialogSize);
  ui_common::FitFileDialogColumns(&dialog);
  if (dialog.exec() != QDialog::Accepted || dialog.Chosen().isEmpty()) return std::nullopt;
  return dialog.Chosen();
}

void TForm1::Button1Click() {
  if (export_running_) return;
  const OpenDialogTexts texts = MetadataDialogTexts();
  open_dialog_ = {QString::fromStdString(texts.filter_name),
                  QString::fromStdString(texts.default_suffix), QString::fromStdString(texts.title),
                  last_folder_};
  // A cancelled choice keeps everything, the staged pictures too: the build
  // removes them once a new file has been chosen.
  const std::optional<QString> chosen = file_chooser_(this, open_dialog_);
  if (!chosen) return;
  OpenConfiguration(*chosen);
}

void TForm1::OpenConfiguration(const QString& file) {
  if (export_running_) return;
  // The dialog gives absolute paths; a path typed on a command line is
  // taken from the current folder, as the shell means it.
  const QString chosen = QFileInfo(file).absoluteFilePath();
  last_folder_ = QFileInfo(chosen).absolutePath();
  // The previous configuration's run says nothing about this one.
  ui_->Panel1Caption->setText(QString());
  try {
    CatalogueListView view(
        *ui_->CHLB, *this, [this](const QString& text) { notice_box_(this, text); },
        [this] { ui_->RxSpeedButton3->click(); });
    BuildCatalogue(state_, ToPath(chosen), view);
  } catch (const std::exception& error) {
    ShowError(error);
  }
}

void TForm1::OnExportButton() {
  if (export_running_) {
    StopExport();
  } else {
    Button2Click();
  }
}

void TForm1::Button2Click() {
  if (export_running_) return;
  // A run's status tells of that run alone, also when it fails early; an
  // empty list runs nothing and leaves the status as it is.
  const int count = ui_->CHLB->count();
  if (count > 0) ui_->Panel1Caption->setText(QString());
  std::vector<std::string> entries;
  run_inputs_ = std::make_shared<ExportInputs>();
  for (int i = 0; i < count; ++i) {
    entries.push_back(EntryText(i));
    run_inputs_->checked.push_back(IsChecked(i));
  }
  run_inputs_->pictures = ui_->CheckBox1->isChecked();
  run_failure_.reset();
  SetBusy(true);
  worker_ = QThread::create(
      [this, entries = std::move(entries), inputs = run_inputs_, hook = entry_hook_]() mutable {
        // The hook runs on the window's thread while the export waits.
        std::function<void(int)> reached;
        if (hook) {
          reached = [this, &hook](int index) {
            QMetaObject::invokeMethod(
                this, [&hook, index] { hook(index); }, Qt::BlockingQueuedConnection);
          };
        }
        WindowExportView view(std::move(entries), *inputs, stop_requested_, gathered_->Batch(),
                              std::move(reached));
        try {
          ExportRun(state_, view);
        } catch (const std::exception& error) {
          const ui_common::ErrorText text = ui_common::ErrorTextOf(error);
          // Read by the window's thread once the thread has finished.
          run_failure_ = std::pair(text.message, text.details);
        }
      });
  connect(worker_, &QThread::finished, this, &TForm1::ExportFinished);
  worker_->start();
}

void TForm1::ExportFinished() {
  // Queued after everything the run handed over, so the status line is
  // complete here.
  worker_->wait();
  delete worker_;
  worker_ = nullptr;
  ShowGathered();
  run_inputs_.reset();
  SetBusy(false);
  if (run_failure_) error_box_(this, run_failure_->first, run_failure_->second);
  run_failure_.reset();
  if (close_pending_) {
    close_pending_ = false;
    close();
  }
}

void TForm1::ShowGathered() {
  ui_common::BatchedUpdates::Taken taken = gathered_->Take();
  if (!taken.lines.isEmpty()) ui_->Memo1->appendPlainText(taken.lines.join('\n'));
  if (taken.status) ui_->Panel1Caption->setText(*taken.status);
  if (taken.progress && export_running_)
    ShowProgress(taken.progress->first, taken.progress->second);
}

void TForm1::StopExport() {
  if (export_running_) stop_requested_ = true;
}

void TForm1::SetBusy(bool busy) {
  export_running_ = busy;
  stop_requested_ = false;
  ui_->RxSpeedButton1->setEnabled(!busy);
  // While a run is on the export button is the stop button.
  QToolButton* export_button = ui_->RxSpeedButton2;
  export_button->setIcon(ui_common::SharpIcon(busy ? QStringLiteral(":/karvel/stop.png")
                                                   : QStringLiteral(":/karvel/export.png")));
  export_button->setToolTip(Hint(busy ? kStopButton : kExportButton));
  run_entry_count_ = busy ? ui_->CHLB->count() : 0;
  ui_->Progress->setVisible(busy && run_entry_count_ > 0);
  if (busy) ShowProgress(0, 0);
}

void TForm1::RxSpeedButton3Click() {
  const int count = ui_->CHLB->count();
  for (int i = 0; i < count; ++i) ui_->CHLB->item(i)->setCheckState(Qt::Checked);
}

void TForm1::RxSpeedButton4Click() {
  const int count = ui_->CHLB->count();
  for (int i = 0; i < count; ++i) ui_->CHLB->item(i)->setCheckState(Qt::Unchecked);
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (export_running_) {
    // The run ends after the files on their way; the window closes then.
    close_pending_ = true;
    stop_requested_ = true;
    event->ignore();
    return;
  }
  FormClose();
  event->accept();
}

void TForm1::FormClose() { state_.Close(); }

void TForm1::showEvent(QShowEvent* event) {
  if (!shown_before_) {
    shown_before_ = true;
    ui_common::FitWindowToScreen(this);
  }
  QWidget::showEvent(event);
}

void TForm1::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  ArrangePanel();
}

// The status shares the row of the buttons while a count fits whole beside
// them; a narrower window gives it a row of its own under them, so that a
// count is never cut and a path only shortened.
void TForm1::ArrangePanel() {
  QFrame* panel = ui_->Panel1;
  const QMargins one_row(status_row_left_, 0, kStatusRowMargin, 0);
  const int wanted =
      ui_->Panel1Caption->fontMetrics().horizontalAdvance(QString::fromUtf8(kWidestCountStatus));
  const int room = panel->width() - 2 * panel->frameWidth() - one_row.left() - one_row.right();
  const bool own_row = room < wanted;
  const int row = ui_->Panel1Caption->fontMetrics().height() + kStatusRowMargin;
  const int height = own_row ? kPanelHeight + row : kPanelHeight;
  if (panel->height() == height && panel->minimumHeight() == height) return;
  panel->setFixedHeight(height);
  ui_->Panel1Layout->setContentsMargins(own_row ? QMargins(kStatusRowMargin,
                                                           kPanelHeight - panel->frameWidth(),
                                                           kStatusRowMargin, kStatusRowMargin / 2)
                                                : one_row);
}

void TForm1::ShowError(const std::exception& error) {
  const ui_common::ErrorText text = ui_common::ErrorTextOf(error);
  error_box_(this, text.message, text.details);
}

std::string TForm1::EntryText(int index) const {
  const QListWidgetItem* item = ui_->CHLB->item(index);
  return item ? item->data(kEntryRole).toByteArray().toStdString() : std::string();
}

bool TForm1::IsChecked(int index) const {
  const QListWidgetItem* item = ui_->CHLB->item(index);
  return item && item->checkState() == Qt::Checked;
}

void TForm1::ShowProgress(int exported, int next_index) {
  std::vector<char> checked;
  const int count = std::min(run_entry_count_, ui_->CHLB->count());
  for (int i = 0; i < count; ++i) checked.push_back(IsChecked(i) ? 1 : 0);
  ui_->Progress->setText(
      QString::fromStdString(ProgressText(exported, PlannedFiles(exported, next_index, checked))));
  ui_->Progress->repaint();
}

}  // namespace karvel
