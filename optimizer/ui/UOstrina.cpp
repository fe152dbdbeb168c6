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
#include <chrono>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "container/utf8_path.h"
#include "optimizer/core/backup_store.h"
#include "optimizer/core/find_ert_files.h"
#include "optimizer/core/run.h"
#include "ui_common/batched_updates.h"
#include "ui_common/error_box.h"
#include "ui_common/sharp_icon.h"
#include "ui_common/status_line.h"
#include "ui_ostrina.h"

// The resources live in a static library; this pulls them into the program.
static void InitOstrinaResources() { Q_INIT_RESOURCE(ostrina); }

namespace ostrina {
namespace {

const QKeySequence kChooseKeys(Qt::CTRL | Qt::Key_O);
const QKeySequence kStopKeys(Qt::Key_Escape);

// The widest progress text of a run over `found` files.
QString WidestProgress(int found) { return QStringLiteral("%1 из %1").arg(found); }

}  // namespace

// What the run has shown and the window not yet, and the answer to the
// question the run waits for.
struct TForm1::Gathered {
  explicit Gathered(TForm1* form) : shown(form, [form] { form->ShowGathered(); }) {}
  ui_common::BatchedUpdates shown;
  std::mutex mutex;
  std::condition_variable answered;
  std::optional<Go> answer;
};

namespace {

// The run's view in the worker thread: what it shows is gathered, and one
// call to the window's thread at a time takes it, however fast the run goes
// (ui_common::BatchedUpdates). The stop is read from the form's flag.
class WorkerView : public RunView {
 public:
  WorkerView(TForm1* form, const std::atomic<bool>& stop,
             std::shared_ptr<TForm1::Gathered> gathered, std::function<void(int, QString)> ask)
      : form_(form), stop_(stop), gathered_(std::move(gathered)), ask_(std::move(ask)) {}

  void ShowStatus(const std::string& text) override {
    gathered_->shown.SetStatus(QString::fromStdString(text));
  }
  void AppendLogLine(const std::string& line) override {
    gathered_->shown.AppendLine(QString::fromStdString(line));
  }
  void ShowProgress(int handled, int found) override {
    gathered_->shown.SetProgress(handled, found);
  }
  bool StopRequested() override { return stop_.load(); }
  // A stop is the user's, at any moment: it may end the run after the files
  // already being put in place.
  bool TakesBatches() const override { return true; }

  RunGo Proceed(int found, const std::filesystem::path& folder) override {
    {
      std::lock_guard<std::mutex> lock(gathered_->mutex);
      gathered_->answer.reset();
    }
    QMetaObject::invokeMethod(
        form_,
        [ask = ask_, found, text = QString::fromStdString(container::PathToUtf8(folder))] {
          ask(found, text);
        },
        Qt::QueuedConnection);
    // Waited for until answered, or until the window stops the run (closed
    // meanwhile): no answer is a no.
    std::unique_lock<std::mutex> lock(gathered_->mutex);
    while (!gathered_->answer && !stop_.load()) {
      gathered_->answered.wait_for(lock, std::chrono::milliseconds(50));
    }
    RunGo go;
    go.go = gathered_->answer && gathered_->answer->yes && !stop_.load();
    if (go.go) go.backup = container::PathFromUtf8(gathered_->answer->backup.toStdString());
    return go;
  }

 private:
  TForm1* form_;
  const std::atomic<bool>& stop_;
  std::shared_ptr<TForm1::Gathered> gathered_;
  std::function<void(int, QString)> ask_;
};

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
      gathered_(std::make_shared<Gathered>(this)) {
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
  connect(new QShortcut(kChooseKeys, this), &QShortcut::activated, this,
          &TForm1::RxSpeedButton1Click);
  connect(new QShortcut(kStopKeys, this), &QShortcut::activated, this, &TForm1::StopRun);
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
  button->setToolTip(
      running ? QStringLiteral("Остановить (%1)").arg(kStopKeys.toString(QKeySequence::NativeText))
              : kChooseKeys.toString(QKeySequence::NativeText));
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
    const bool exists = info.exists() || info.isSymLink();
    error_box_(this,
               QStringLiteral("Не удалось открыть папку %1: %2.")
                   .arg(folder, exists ? QStringLiteral("это не папка")
                                       : QStringLiteral("папка не найдена")),
               QStringLiteral("Cannot open folder %1: %2")
                   .arg(folder, exists ? QStringLiteral("not a folder")
                                       : QStringLiteral("no such file or folder")));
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
    WorkerView view(this, stop_requested_, gathered_, [this](int found, const QString& shown) {
      const Go go = AskToGo(found, shown);
      std::lock_guard<std::mutex> lock(gathered_->mutex);
      gathered_->answer = go;
      gathered_->answered.notify_all();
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
  const auto [lines, status, progress] = gathered_->shown.Take();
  if (!lines.isEmpty()) ui_->Memo1->appendPlainText(lines.join('\n'));
  if (status) ui_->Panel1Caption->setText(*status);
  if (progress) {
    QLabel* label = ui_->Progress;
    // Room for the widest count of the run, so that no digit is cut off.
    const int widest = label->fontMetrics().horizontalAdvance(WidestProgress(progress->second));
    if (label->minimumWidth() < widest) label->setMinimumWidth(widest);
    label->setText(QStringLiteral("%1 из %2").arg(progress->first).arg(progress->second));
  }
}

TForm1::Go TForm1::AskToGo(int found, const QString& folder) {
  if (stop_requested_) return {};
  const RunAnswer answer = question_box_(this, RunQuestionText(found, folder));
  if (!answer.yes || stop_requested_) return {};
  Go go{true, QString()};
  if (!answer.keep_copies) return go;
  go.backup = choose_backup_();
  if (go.backup.isEmpty()) return {};  // no folder for the copies: nothing is changed
  if (BackupInsideTree(container::PathFromUtf8(go.backup.toStdString()),
                       container::PathFromUtf8(folder.toStdString()))) {
    // The next run would search the copies as reports.
    error_box_(this,
               QStringLiteral("Папка для копий %1 лежит внутри %2: выберите папку вне её.")
                   .arg(go.backup, folder),
               QStringLiteral("%1: the backup folder must lie outside %2").arg(go.backup, folder));
    return {};
  }
  return go;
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
