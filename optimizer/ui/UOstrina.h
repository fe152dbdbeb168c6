// The form unit of Ostrina: the one window TForm1 (declared in
// resources/ostrina.ui) and ChooseFolder. The work itself is the core's
// RunOptimization; the form gives it a folder and shows what it says.
//
// The run works in a thread of its own, so that the window keeps painting,
// resizing and scrolling its log meanwhile. The thread never touches a
// widget: its view (the core's WindowRunView, which the Windows window
// shares) gathers the log lines, the last status text and the last progress
// (ui_common::BatchedUpdates, as Karvel's export does), and the window's
// thread takes all of them at once whenever it comes to it, so the window is
// never more than a moment behind the run.
#pragma once

#include <QString>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>

#include "optimizer/core/window_run_view.h"
#include "optimizer/ui/run_question.h"

class QCheckBox;
class QCloseEvent;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QThread;
class QToolButton;

namespace ui_common {
class BatchedUpdates;
class StatusLine;
}  // namespace ui_common

namespace ostrina {

namespace Ui {
class TForm1;
}

// The platform's folder dialog, with no owner window. The chosen folder
// with exactly one trailing '/', or "" when the user cancels.
QString ChooseFolder();

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  using FolderChooser = std::function<QString()>;
  using ErrorBox =
      std::function<void(QWidget* parent, const QString& message, const QString& details)>;
  using QuestionBox = std::function<RunAnswer(QWidget* parent, const QString& text)>;

  explicit TForm1(QWidget* parent = nullptr);
  // A run still going is stopped after its current file and waited for.
  ~TForm1() override;

  // For tests: a chooser in place of the folder dialog, an error box that
  // does not wait for a click, an answer in place of the question before
  // the first rewrite, a chooser of the folder for the copies.
  void SetFolderChooser(FolderChooser chooser) { choose_folder_ = std::move(chooser); }
  void SetErrorBox(ErrorBox error_box) { error_box_ = std::move(error_box); }
  void SetQuestionBox(QuestionBox question) { question_box_ = std::move(question); }
  void SetBackupFolderChooser(FolderChooser chooser) { choose_backup_ = std::move(chooser); }

  QPlainTextEdit* Memo1() const;
  QFrame* Panel1() const;
  QToolButton* RxSpeedButton1() const;
  // Upper- and mixed-case names too (.ERT), as `ertkit optimize --any-case`.
  QCheckBox* AnyCaseBox() const;
  // The status line: the caption of Panel1, right-aligned.
  QString Panel1Caption() const;
  ui_common::StatusLine* StatusLine() const;
  // "N из M" beside the status line while a run is on.
  QLabel* Progress() const;
  bool Running() const { return worker_ != nullptr; }

 public slots:
  // One optimization run over a folder the user picks; returns once the
  // run has started. While it runs, the button stops it instead.
  void RxSpeedButton1Click();
  // A run over a folder given without the dialog (`ostrina FOLDER`), as
  // after choosing it there. A path that names no folder is shown in the
  // error box and starts nothing.
  void RunFolder(const QString& folder);
  // Ends a running run after the file it is handling (Esc, the button).
  void StopRun();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void OnButton();
  void SetRunning(bool running);
  void RunFinished();
  void StartRun(const QString& folder);
  // The question before the first rewrite, on the window's thread; its
  // answer goes to the waiting run.
  void AskToGo(int found, const QString& folder);
  // The run's gathered lines, status and progress, shown at once.
  void ShowGathered();

  std::unique_ptr<Ui::TForm1> ui_;
  FolderChooser choose_folder_;
  ErrorBox error_box_;
  QuestionBox question_box_;
  FolderChooser choose_backup_;
  // Between the run's thread and the window's: what the run has shown that
  // the window has not yet, and the answer to the question.
  std::unique_ptr<ui_common::BatchedUpdates> gathered_;
  GoAnswer answer_;
  QThread* worker_ = nullptr;
  std::atomic<bool> stop_requested_{false};
  bool close_pending_ = false;
};

}  // namespace ostrina
