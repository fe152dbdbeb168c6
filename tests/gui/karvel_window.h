// Karvel's window driven as a user would, offscreen: the file chooser answers
// with a preset path (or cancels), the message boxes record their texts
// instead of waiting for a click.
#pragma once

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QToolButton>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "exporter/ui/UExportToErt.h"
#include "ui_common/status_line.h"

namespace karvel::testing {

class KarvelWindow {
 public:
  KarvelWindow() {
    form.SetFileChooser([this](QWidget*, const OpenDialogSettings& settings) {
      ++chooser_calls;
      dialog_settings = settings;
      return choice;
    });
    form.SetNoticeBox([this](QWidget*, const QString& text) { notices.push_back(text); });
    form.SetErrorBox([this](QWidget*, const QString& text, const QString& details) {
      errors.push_back(text + "\n" + details);
      error_texts.push_back(text);
      error_details.push_back(details);
    });
  }

  template <typename Widget>
  Widget* Get(const char* name) {
    return form.findChild<Widget*>(QString::fromLatin1(name));
  }
  QListWidget* List() { return Get<QListWidget>("CHLB"); }
  QFrame* Panel() { return Get<QFrame>("Panel1"); }
  ui_common::StatusLine* Status() { return form.StatusLine(); }
  QPlainTextEdit* Memo() { return Get<QPlainTextEdit>("Memo1"); }
  QCheckBox* Pictures() { return Get<QCheckBox>("CheckBox1"); }
  QToolButton* Button(const char* name) { return Get<QToolButton>(name); }

  // A click on "Выбрать 1Cv7.MD" with the chooser answering `file`, or
  // cancelling when it is empty.
  void Choose(const std::optional<std::filesystem::path>& file) {
    choice.reset();
    if (file) choice = QString::fromStdU16String(file->u16string());
    Button("RxSpeedButton1")->click();
  }
  // A click on "Выгрузка в ert", waiting until the run it starts has ended.
  void Export() {
    Button("RxSpeedButton2")->click();
    WaitForExport();
  }
  void WaitForExport() {
    while (form.ExportRunning()) QApplication::processEvents(QEventLoop::AllEvents, 10);
  }

  std::vector<std::string> EntryTexts() {
    std::vector<std::string> texts;
    for (int i = 0; i < List()->count(); ++i)
      texts.push_back(List()->item(i)->text().toStdString());
    return texts;
  }
  std::vector<bool> Checks() {
    std::vector<bool> checks;
    for (int i = 0; i < List()->count(); ++i) {
      checks.push_back(List()->item(i)->checkState() == Qt::Checked);
    }
    return checks;
  }
  std::string StatusText() { return Status()->text().toStdString(); }
  std::string Caption() { return form.windowTitle().toStdString(); }

  TForm1 form;
  std::optional<QString> choice;
  OpenDialogSettings dialog_settings;
  int chooser_calls = 0;
  std::vector<QString> notices;
  std::vector<QString> errors;         // each box's text and details, one line each
  std::vector<QString> error_texts;    // the plain words alone
  std::vector<QString> error_details;  // the technical account alone
};

}  // namespace karvel::testing
