// Karvel's one window, Form1 of class TForm1: the check list of a
// configuration's reports and processings, the status panel with the four
// glyph buttons and the picture option. The handlers read the controls, call
// the core (exporter/core) and show what comes back; no file format is known
// here.
//
// The export runs in a thread of its own, so that the window keeps painting,
// resizing and taking the stop meanwhile. The thread never touches a widget:
// it reads the marks and the picture option from a copy the window keeps up
// to date, and what it shows reaches the window in batches
// (ui_common::BatchedUpdates).
#pragma once

#include <QString>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "exporter/core/catalogue.h"
#include "exporter/core/export.h"
#include "exporter/core/working_state.h"

class QCloseEvent;
class QResizeEvent;
class QShowEvent;
class QLabel;
class QThread;

namespace ui_common {
class BatchedUpdates;
class StatusLine;
}  // namespace ui_common

namespace karvel {

struct ExportInputs;

namespace Ui {
class TForm1;
}

// What OpenDialog1 is set to before each use.
struct OpenDialogSettings {
  QString filter;
  QString default_suffix;
  QString title;
  QString folder;  // where it opens: the folder of the file chosen last, or ""
};

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  // Asks the user for a metadata file; nullopt when the user cancels.
  using FileChooser =
      std::function<std::optional<QString>(QWidget* parent, const OpenDialogSettings& settings)>;
  // Shows one message and returns once the user has dismissed it.
  using MessageSink = std::function<void(QWidget* parent, const QString& text)>;
  // Shows an error: its plain words and its technical details.
  using ErrorSink =
      std::function<void(QWidget* parent, const QString& text, const QString& details)>;

  // Runs on the window's thread as the export reaches each entry (its
  // index), while the export waits for it: tests act there as a user would
  // at that moment. With a hook set, the window must outlive the run.
  using EntryHook = std::function<void(int index)>;

  explicit TForm1(QWidget* parent = nullptr);
  // An export still going is stopped after the files on their way, and
  // waited for.
  ~TForm1() override;

  // The real QFileDialog, the notice box with OK and the critical box with
  // details are the defaults; tests and the screenshot tool put their own in.
  void SetFileChooser(FileChooser chooser) { file_chooser_ = std::move(chooser); }
  void SetNoticeBox(MessageSink box) { notice_box_ = std::move(box); }
  void SetErrorBox(ErrorSink box) { error_box_ = std::move(box); }
  void SetEntryHook(EntryHook hook) { entry_hook_ = std::move(hook); }

  const WorkingState& State() const { return state_; }
  const OpenDialogSettings& OpenDialog1() const { return open_dialog_; }
  bool ExportRunning() const { return export_running_; }
  // The status line (Panel1's caption) and the "N из M" beside it.
  ui_common::StatusLine* StatusLine() const;
  QLabel* Progress() const;

  // The default chooser: Qt's file-open dialog with the given settings. Its
  // filter matches the extension in any letter case, and a typed name that
  // names no file is looked up without regard to letter case, so "1Cv7"
  // finds 1Cv7.MD on a case-sensitive file system.
  static std::optional<QString> ChooseWithFileDialog(QWidget* parent,
                                                     const OpenDialogSettings& settings);

 public slots:
  void Button1Click();         // choose a 1Cv7.MD and build the catalogue
  void Button2Click();         // export the checked entries; returns once it has started
  void RxSpeedButton3Click();  // check all
  void RxSpeedButton4Click();  // uncheck all
  // Ends a running export after the files on their way (Esc, or the export
  // button, which offers the stop while a run is on).
  void StopExport();
  // The catalogue of a file chosen without the dialog (`karvel FILE`): what
  // Button1Click does once the dialog has given that file.
  void OpenConfiguration(const QString& file);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void FormCreate();
  void FormClose();
  void SetUpKeyboard();
  void ShowError(const std::exception& error);
  void SetBusy(bool busy);
  void OnExportButton();
  void ArrangePanel();
  void ExportFinished();
  // The run's gathered log lines, status and progress, shown at once.
  void ShowGathered();
  bool IsChecked(int index) const;
  std::string EntryText(int index) const;  // Windows-1251
  // "N из M": the files written of those the run will write if the marks of
  // the entries not reached yet stay as they are now.
  void ShowProgress(int exported, int next_index);

  std::unique_ptr<Ui::TForm1> ui_;
  WorkingState state_;
  OpenDialogSettings open_dialog_;  // OpenDialog1
  QString last_folder_;             // of the file chosen last in this run
  FileChooser file_chooser_;
  MessageSink notice_box_;
  ErrorSink error_box_;
  EntryHook entry_hook_;
  // While an export runs a new catalogue build and a second export are
  // refused, and a close request stops the run and closes the window once
  // it has ended.
  bool export_running_ = false;
  std::atomic<bool> stop_requested_{false};
  bool close_pending_ = false;
  QThread* worker_ = nullptr;
  std::shared_ptr<ExportInputs> run_inputs_;
  std::unique_ptr<ui_common::BatchedUpdates> gathered_;
  std::optional<std::pair<QString, QString>> run_failure_;  // message, details
  int run_entry_count_ = 0;                                 // the list's size when the run started
  int status_row_left_ = 0;  // where the status starts beside the option
  bool shown_before_ = false;
};

}  // namespace karvel
