// Karvel's one window, Form1 of class TForm1: the check list of a
// configuration's reports and processings, the status panel with the four
// glyph buttons and the picture option. The handlers read the controls, call
// the core (exporter/core) and show what comes back; no file format is known
// here.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "exporter/core/catalogue.h"
#include "exporter/core/export.h"
#include "exporter/core/working_state.h"

class QCloseEvent;

namespace karvel {

namespace Ui {
class TForm1;
}

// What OpenDialog1 is set to before each use.
struct OpenDialogSettings {
  QString filter;
  QString default_suffix;
  QString title;
};

class TForm1 : public QWidget, private CatalogueView, private ExportView {
  Q_OBJECT

 public:
  // Asks the user for a metadata file; nullopt when the user cancels.
  using FileChooser =
      std::function<std::optional<QString>(QWidget* parent, const OpenDialogSettings& settings)>;
  // Shows one message and returns once the user has dismissed it.
  using MessageSink = std::function<void(QWidget* parent, const QString& text)>;

  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  // The real QFileDialog, the notice box with OK and QMessageBox::critical
  // are the defaults; tests and the screenshot tool put their own in.
  void SetFileChooser(FileChooser chooser) { file_chooser_ = std::move(chooser); }
  void SetNoticeBox(MessageSink box) { notice_box_ = std::move(box); }
  void SetErrorBox(MessageSink box) { error_box_ = std::move(box); }

  const WorkingState& State() const { return state_; }
  const OpenDialogSettings& OpenDialog1() const { return open_dialog_; }
  bool ExportRunning() const { return export_running_; }

  // The default chooser: a file-open dialog with the given settings, whose
  // filter matches the extension in any letter case.
  static std::optional<QString> ChooseWithFileDialog(QWidget* parent,
                                                     const OpenDialogSettings& settings);

 public slots:
  void Button1Click();         // choose a 1Cv7.MD and build the catalogue
  void Button2Click();         // export the checked entries
  void RxSpeedButton3Click();  // check all
  void RxSpeedButton4Click();  // uncheck all

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void FormCreate();
  void FormClose();
  void ShowError(const QString& text);
  void SetBusy(bool busy);

  // CatalogueView
  void ClearList() override;
  void AppendEntry(const std::string& entry_cp1251) override;
  void SetCaption(const std::string& caption_utf8) override;
  void ShowNotice(const std::string& text_utf8) override;
  void CheckAll() override;

  // ExportView
  int EntryCount() override;
  std::string EntryText(int index) override;
  void ProcessEvents() override;
  bool IsChecked(int index) override;
  bool PicturesOn() override;
  void SetStatus(const std::string& utf8) override;
  void AppendLog(const std::string& utf8) override;

  std::unique_ptr<Ui::TForm1> ui_;
  WorkingState state_;
  OpenDialogSettings open_dialog_;  // OpenDialog1
  FileChooser file_chooser_;
  MessageSink notice_box_;
  MessageSink error_box_;
  // An export lets window messages run once per entry: meanwhile a new
  // catalogue build and a second export are refused, and a close request
  // waits for the export's end.
  bool export_running_ = false;
  bool close_pending_ = false;
};

}  // namespace karvel
