#include "optimizer/ui/UOstrina.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QKeySequence>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QShortcut>
#include <QThread>
#include <QToolButton>
#include <exception>
#include <filesystem>
#include <string>
#include <utility>

#include "container/utf8_path.h"
#include "optimizer/core/backup_store.h"
#include "optimizer/core/find_ert_files.h"
#include "optimizer/core/run.h"
#include "optimizer/core/window_texts.h"
#include "ui_common/batched_updates.h"
#include "ui_common/error_box.h"
#include "ui_common/sharp_icon.h"
#include "ui_common/status_line.h"
#include "ui_ostrina.h"

// The resources live in a static library; this pulls them into the program.
static void InitOstrinaResources() { Q_INIT_RESOURCE(ostrina); }

namespace ostrina {
namespace {

const QKeySequence kChooseSequence =
    QKeySequence::fromString(QString::fromLatin1(kChooseKeys), QKeySequence::PortableText);
const QKeySequence kStopSequence =
    QKeySequence::fromString(QString::fromLatin1(kStopKeys), QKeySequence::PortableText);

}  // namespace

QString ChooseFolder() {
  const QString chosen = QFileDialog::getExistingDirectory(nullptr);
  if (chosen.isEmpty()) return QString();
  return QString::fromStdString(container::PathToUtf8(
      FolderPathWithSeparator(container::PathFromUtf8(chosen.toStdString()))));
}

TForm1::TForm1(QWidget* parent)
    : QWidget(parent),
      ui_(std::make_unique<Ui::TForm1>()),
      choose_folder_(ChooseFolder),
      error_box_(ui_common::ShowErrorBox),
      question_box_(AskRunQuestion),
      choose_backup_(ChooseFolder),
      gathered_(std::make_unique<ui_common::BatchedUpdates>(this, [this] { ShowGathered(); })) {
  InitOstrinaResources();
  ui_->setupUi(this);
  // The log is the record of the run: it can be selected and copied, not
  // edited.
  ui_->Memo1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  // The status keeps room for a summary with five-digit counts, so the
  // window's least size holds the button, the check box and the summary.
  const QFontMetrics status_metrics = ui_->Panel1Caption->fontMetrics();
  ui_->Panel1Caption->setMinimumWidth(status_metrics.horizontalAdvance(QString::fromStdString(
                                          SummaryText(RunCounts{99999, 99999, 0, 0, 0}))) +
                                      status_metrics.averageCharWidth());
  setWindowIcon(ui_common::SharpIcon(QStringLiteral(":/ostrina/toolbox.png")));
  SetRunning(false);
  connect(ui_->RxSpeedButton1, &QToolButton::clicked, this, &TForm1::OnButton);
  // Ctrl+O starts a run (never stops one); Esc stops it.
  connect(new QShortcut(kChooseSequence, this), &QShortcut::activated, this,
          &TForm1::RxSpeedButton1Click);
  connect(new QShortcut(kStopSequence, this), &QShortcut::activated, this, &TForm1::StopRun);
}

TForm1::~TForm1() {
  if (worker_) {
    stop_requested_ = true;
    worker_->wait();
  }
}

QPlainTextEdit* TForm1::Memo1() const { return ui_->Memo1; }
QFrame* TForm1::Panel1() const { return ui_->Panel1; }
QToolButton* TForm1::RxSpeedButton1() const { return ui_->RxSpeedButton1; }
QCheckBox* TForm1::AnyCaseBox() const { return ui_->AnyCaseBox; }
QString TForm1::Panel1Caption() const { return ui_->Panel1Caption->text(); }
ui_common::StatusLine* TForm1::StatusLine() const { return ui_->Panel1Caption; }
QLabel* TForm1::Progress() const { return ui_->Progress; }

void TForm1::OnButton() {
  if (worker_) {
    StopRun();
  } else {
    RxSpeedButton1Click();
  }
}

void TForm1::SetRunning(bool running) {
  // While a run is on the button is the stop button.
  QToolButton* button = ui_->RxSpeedButton1;
  button->setIcon(ui_common::SharpIcon(running ? QStringLiteral(":/ostrina/stop.png")
                                               : QStringLiteral(":/ostrina/folder_open.png")));
  button->setToolTip(running ? QString::fromStdString(StopHint())
                             : kChooseSequence.toString(QKeySequence::NativeText));
  ui_->Progress->setVisible(running);
  ui_->Progress->clear();
  ui_->Progress->setMinimumWidth(0);
  ui_->AnyCaseBox->setEnabled(!running);
}

void TForm1::RxSpeedButton1Click() {
  if (worker_) return;
  // A cancelled choice keeps the last run's log and status.
  const QString folder = choose_folder_();
  if (folder.isEmpty()) return;
  ui_->Memo1->clear();
  ui_->Panel1Caption->setText(QString());
  StartRun(folder);
}

void TForm1::RunFolder(const QString& folder) {
  if (worker_) return;
  ui_->Memo1->clear();
  ui_->Panel1Caption->setText(QString());
  const QFileInfo info(folder);
  if (!info.isDir()) {
    // The dialog offers only folders; a path of a command line may name none.
    const ErrorTexts texts =
        NotAFolderTexts(folder.toStdString(), info.exists() || info.isSymLink());
    error_box_(this, QString::fromStdString(texts.message), QString::fromStdString(texts.details));
    return;
  }
  // As the dialog gives it: absolute, with one trailing separator.
  StartRun(QString::fromStdString(container::PathToUtf8(
      FolderPathWithSeparator(container::PathFromUtf8(info.absoluteFilePath().toStdString())))));
}

void TForm1::StartRun(const QString& chosen) {
  const std::filesystem::path folder = container::PathFromUtf8(chosen.toStdString());
  RunOptions options;
  options.any_case = ui_->AnyCaseBox->isChecked();
  stop_requested_ = false;
  SetRunning(true);
  worker_ = QThread::create([this, folder, options] {
    WindowRunView view(
        stop_requested_, gathered_->Batch(), answer_, [this](int found, const std::string& shown) {
          QMetaObject::invokeMethod(
              this, [this, found, text = QString::fromStdString(shown)] { AskToGo(found, text); },
              Qt::QueuedConnection);
        });
    try {
      RunOptimization(folder, view, options);
    } catch (const std::exception& error) {
      // The run ends at the failing file: its path stays in the status line.
      const ui_common::ErrorText text = ui_common::ErrorTextOf(error);
      QMetaObject::invokeMethod(
          this, [this, text] { error_box_(this, text.message, text.details); },
          Qt::QueuedConnection);
    }
  });
  connect(worker_, &QThread::finished, this, &TForm1::RunFinished);
  worker_->start();
}

void TForm1::ShowGathered() {
  const auto [lines, status, progress] = gathered_->Take();
  if (!lines.isEmpty()) ui_->Memo1->appendPlainText(lines.join('\n'));
  if (status) ui_->Panel1Caption->setText(*status);
  if (progress) {
    QLabel* label = ui_->Progress;
    // Room for the widest count of the run, so that no digit is cut off.
    const int widest = label->fontMetrics().horizontalAdvance(
        QString::fromStdString(WidestProgress(progress->second)));
    if (label->minimumWidth() < widest) label->setMinimumWidth(widest);
    label->setText(QString::fromStdString(ProgressText(progress->first, progress->second)));
  }
}

void TForm1::AskToGo(int found, const QString& folder) {
  GoDialogs dialogs;
  dialogs.question = [this](const std::string& text) {
    return question_box_(this, QString::fromStdString(text));
  };
  dialogs.choose_backup = [this] { return choose_backup_().toStdString(); };
  dialogs.error = [this](const ErrorTexts& error) {
    error_box_(this, QString::fromStdString(error.message), QString::fromStdString(error.details));
  };
  answer_.Give(ostrina::AskToGo(found, folder.toStdString(), dialogs, stop_requested_));
}

void TForm1::RunFinished() {
  // Queued after everything the run handed over, so the log and the status
  // line are complete here.
  worker_->wait();
  ShowGathered();
  delete worker_;
  worker_ = nullptr;
  SetRunning(false);
  if (close_pending_) {
    close_pending_ = false;
    close();
  }
}

void TForm1::StopRun() {
  if (worker_) stop_requested_ = true;
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (worker_) {
    // The run ends after the file it is handling; the window closes then.
    close_pending_ = true;
    stop_requested_ = true;
    event->ignore();
    return;
  }
  event->accept();
}

}  // namespace ostrina
