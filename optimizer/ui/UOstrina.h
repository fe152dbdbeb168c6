// The form unit of Ostrina: the one window TForm1 (declared in
// resources/ostrina.ui) and ChooseFolder. The work itself is the core's
// RunOptimization; the form only gives it a folder and shows what it says.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QToolButton;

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
  using ErrorBox = std::function<void(QWidget* parent, const QString& message)>;

  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  // For tests: a chooser in place of the folder dialog, an error box that
  // does not wait for a click.
  void SetFolderChooser(FolderChooser chooser) { choose_folder_ = std::move(chooser); }
  void SetErrorBox(ErrorBox error_box) { error_box_ = std::move(error_box); }

  QPlainTextEdit* Memo1() const;
  QFrame* Panel1() const;
  QToolButton* RxSpeedButton1() const;
  // The status line: the caption of Panel1, right-aligned.
  QString Panel1Caption() const;

 public slots:
  // One optimization run over a folder the user picks.
  void RxSpeedButton1Click();

 private:
  void SetPanel1Caption(const QString& text);

  std::unique_ptr<Ui::TForm1> ui_;
  FolderChooser choose_folder_;
  ErrorBox error_box_;
};

}  // namespace ostrina
