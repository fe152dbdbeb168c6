#include "optimizer/ui/UOstrina.h"

#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QToolButton>
#include <exception>
#include <string>

#include "optimizer/core/find_ert_files.h"
#include "optimizer/core/run.h"
#include "ui_ostrina.h"

// The resources live in a static library; this pulls them into the program.
static void InitOstrinaResources() { Q_INIT_RESOURCE(ostrina); }

namespace ostrina {
namespace {

// Shows the run's texts in the window: the status line is repainted at once,
// the log shows its lines when the run is over.
class FormView : public RunView {
 public:
  FormView(QPlainTextEdit* memo, QFrame* panel, QLabel* caption)
      : memo_(memo), panel_(panel), caption_(caption) {}

  void ShowStatus(const std::string& text) override {
    caption_->setText(QString::fromStdString(text));
    panel_->repaint();
  }
  void AppendLogLine(const std::string& line) override {
    memo_->appendPlainText(QString::fromStdString(line));
  }

 private:
  QPlainTextEdit* memo_;
  QFrame* panel_;
  QLabel* caption_;
};

void ShowErrorBox(QWidget* parent, const QString& message) {
  QMessageBox::critical(parent, QApplication::applicationName(), message);
}

}  // namespace

QString ChooseFolder() {
  const QString chosen = QFileDialog::getExistingDirectory(nullptr);
  if (chosen.isEmpty()) return QString();
  return QFile::decodeName(
      FolderPathWithSeparator(QFile::encodeName(chosen).toStdString()).c_str());
}

TForm1::TForm1(QWidget* parent)
    : QWidget(parent),
      ui_(std::make_unique<Ui::TForm1>()),
      choose_folder_(ChooseFolder),
      error_box_(ShowErrorBox) {
  InitOstrinaResources();
  ui_->setupUi(this);
  connect(ui_->RxSpeedButton1, &QToolButton::clicked, this, &TForm1::RxSpeedButton1Click);
}

TForm1::~TForm1() = default;

QPlainTextEdit* TForm1::Memo1() const { return ui_->Memo1; }
QFrame* TForm1::Panel1() const { return ui_->Panel1; }
QToolButton* TForm1::RxSpeedButton1() const { return ui_->RxSpeedButton1; }
QString TForm1::Panel1Caption() const { return ui_->Panel1Caption->text(); }

void TForm1::SetPanel1Caption(const QString& text) {
  ui_->Panel1Caption->setText(text);
  ui_->Panel1->repaint();
}

void TForm1::RxSpeedButton1Click() {
  ui_->Memo1->clear();
  SetPanel1Caption(QString());
  const std::string folder = QFile::encodeName(choose_folder_()).toStdString();
  FormView view(ui_->Memo1, ui_->Panel1, ui_->Panel1Caption);
  try {
    RunOptimization(folder, view);
  } catch (const std::exception& error) {
    // The run ends at the failing file: its path stays in the status line.
    error_box_(this, QString::fromUtf8(error.what()));
  }
}

}  // namespace ostrina
