#include "optimizer/ui/UOstrina.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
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

#include "container/utf8_path.h"
#include "optimizer/core/find_ert_files.h"
#include "optimizer/core/run.h"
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

// The run's view in the worker thread: every call is handed over to the
// window's thread, queued in the order of the calls; the stop is read from
// the form's flag.
class WorkerView : public RunView {
 public:
  WorkerView(TForm1* form, const std::atomic<bool>& stop, QLabel* progress,
             ui_common::StatusLine* status, QPlainTextEdit* memo)
      : form_(form), stop_(stop), progress_(progress), status_(status), memo_(memo) {}

  void ShowStatus(const std::string& text) override {
    Post([status = status_, text = QString::fromStdString(text)] { status->setText(text); });
  }
  void AppendLogLine(const std::string& line) override {
    Post([memo = memo_, line = QString::fromStdString(line)] { memo->appendPlainText(line); });
  }
  void ShowProgress(int handled, int found) override {
    Post([progress = progress_, text = QStringLiteral("%1 из %2").arg(handled).arg(found)] {
      progress->setText(text);
    });
  }
  bool StopRequested() override { return stop_.load(); }
  // A stop is the user's, at any moment: it may end the run after the files
  // already being put in place.
  bool TakesBatches() const override { return true; }

 private:
  template <typename Call>
  void Post(Call call) {
    QMetaObject::invokeMethod(form_, std::move(call), Qt::QueuedConnection);
  }

  TForm1* form_;
  const std::atomic<bool>& stop_;
  QLabel* progress_;
  ui_common::StatusLine* status_;
  QPlainTextEdit* memo_;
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
      error_box_(ui_common::ShowErrorBox) {
  InitOstrinaResources();
  ui_->setupUi(this);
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
}

void TForm1::RxSpeedButton1Click() {
  if (worker_) return;
  ui_->Memo1->clear();
  ui_->Panel1Caption->setText(QString());
  StartRun(choose_folder_());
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
  stop_requested_ = false;
  SetRunning(true);
  worker_ = QThread::create([this, folder] {
    WorkerView view(this, stop_requested_, ui_->Progress, ui_->Panel1Caption, ui_->Memo1);
    try {
      RunOptimization(folder, view);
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

void TForm1::RunFinished() {
  // Queued after everything the run handed over, so the log and the status
  // line are complete here.
  worker_->wait();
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
