#include "exporter/ui/UExportToErt.h"

#include <QAbstractItemView>
#include <QByteArray>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QLayout>
#include <QListWidgetItem>
#include <QMessageBox>
#include <QStyledItemDelegate>
#include <algorithm>
#include <exception>
#include <filesystem>

#include "container/text.h"
#include "ui_karvel.h"

// The icons live in a static library, whose resource initialiser the linker
// would drop: register them by hand. Must stand outside any namespace.
static void InitKarvelResources() { Q_INIT_RESOURCE(karvel); }

namespace karvel {
namespace {

constexpr int kItemHeight = 16;
constexpr int kListFontPixels = 13;
constexpr double kWindowOpacity = 240.0 / 255.0;
constexpr int kEntryRole = Qt::UserRole;  // the entry's Windows-1251 bytes

// Every check-list row has the same fixed height, as the layout asks.
class FixedHeightDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return {QStyledItemDelegate::sizeHint(option, index).width(), kItemHeight};
  }
};

std::filesystem::path ToPath(const QString& file) {
  return std::filesystem::path(file.toStdU16String());
}

void ShowNoticeBox(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, QCoreApplication::applicationName(), text, QMessageBox::Ok,
                  parent);
  box.exec();
}

void ShowErrorBox(QWidget* parent, const QString& text) {
  QMessageBox::critical(parent, QCoreApplication::applicationName(), text);
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent), ui_(std::make_unique<Ui::TForm1>()) {
  InitKarvelResources();
  ui_->setupUi(this);
  QFont list_font = ui_->CHLB->font();
  list_font.setPixelSize(kListFontPixels);
  ui_->CHLB->setFont(list_font);
  ui_->CHLB->setItemDelegate(new FixedHeightDelegate(ui_->CHLB));
  // Where "MS Sans Serif" falls back to a wider font, the option's caption
  // would be cut: the box keeps its place and grows to the right instead.
  QCheckBox* option = ui_->CheckBox1;
  option->resize(std::max(option->width(), option->sizeHint().width()), option->height());
  // Place the list and the panel now, not only when the window is first shown.
  layout()->activate();

  file_chooser_ = &TForm1::ChooseWithFileDialog;
  notice_box_ = &ShowNoticeBox;
  error_box_ = &ShowErrorBox;

  connect(ui_->RxSpeedButton1, &QToolButton::clicked, this, &TForm1::Button1Click);
  connect(ui_->RxSpeedButton2, &QToolButton::clicked, this, &TForm1::Button2Click);
  connect(ui_->RxSpeedButton3, &QToolButton::clicked, this, &TForm1::RxSpeedButton3Click);
  connect(ui_->RxSpeedButton4, &QToolButton::clicked, this, &TForm1::RxSpeedButton4Click);
  FormCreate();
}

// Program end: the working state releases whatever it still holds.
TForm1::~TForm1() = default;

void TForm1::FormCreate() {
  // The staging lists start empty in state_. The window is drawn at 240/255
  // opacity where the platform can; elsewhere the call does nothing and the
  // window stays opaque.
  setWindowOpacity(kWindowOpacity);
}

std::optional<QString> TForm1::ChooseWithFileDialog(QWidget* parent,
                                                    const OpenDialogSettings& settings) {
  QFileDialog dialog(parent, settings.title);
  // Qt's own dialog matches the filter's patterns without regard to letter
  // case, so "*.md" also shows 1Cv7.MD on a case-sensitive file system; a
  // native dialog might not.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setNameFilter(settings.filter);
  dialog.setDefaultSuffix(settings.default_suffix);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().first();
}

void TForm1::Button1Click() {
  if (export_running_) return;
  open_dialog_ = {QStringLiteral("Файл метаданных (*.md)"), QStringLiteral("md"),
                  QStringLiteral("Выбери файл метаданных (1Cv7.MD)")};
  // A cancelled choice keeps everything, the staged pictures too: the build
  // removes them once a new file has been chosen.
  const std::optional<QString> chosen = file_chooser_(this, open_dialog_);
  if (!chosen) return;
  try {
    BuildCatalogue(state_, ToPath(*chosen), *this);
  } catch (const std::exception& error) {
    ShowError(QString::fromUtf8(error.what()));
  }
}

void TForm1::Button2Click() {
  if (export_running_) return;
  SetBusy(true);
  std::optional<QString> failure;
  try {
    ExportRun(state_, *this);
  } catch (const std::exception& error) {
    failure = QString::fromUtf8(error.what());
  }
  SetBusy(false);
  if (failure) ShowError(*failure);
  if (close_pending_) {
    close_pending_ = false;
    close();
  }
}

void TForm1::SetBusy(bool busy) {
  export_running_ = busy;
  ui_->RxSpeedButton1->setEnabled(!busy);
  ui_->RxSpeedButton2->setEnabled(!busy);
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
    close_pending_ = true;
    event->ignore();
    return;
  }
  FormClose();
  event->accept();
}

void TForm1::FormClose() { CloseWorkingState(state_); }

void TForm1::ShowError(const QString& text) { error_box_(this, text); }

void TForm1::ClearList() { ui_->CHLB->clear(); }

void TForm1::AppendEntry(const std::string& entry_cp1251) {
  auto* item = new QListWidgetItem(QString::fromStdString(container::Cp1251ToUtf8(entry_cp1251)));
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
  item->setCheckState(Qt::Unchecked);
  item->setData(kEntryRole,
                QByteArray(entry_cp1251.data(), static_cast<qsizetype>(entry_cp1251.size())));
  ui_->CHLB->addItem(item);
}

void TForm1::SetCaption(const std::string& caption_utf8) {
  setWindowTitle(QString::fromStdString(caption_utf8));
}

void TForm1::ShowNotice(const std::string& text_utf8) {
  notice_box_(this, QString::fromStdString(text_utf8));
}

void TForm1::CheckAll() { ui_->RxSpeedButton3->click(); }

int TForm1::EntryCount() { return ui_->CHLB->count(); }

std::string TForm1::EntryText(int index) {
  const QListWidgetItem* item = ui_->CHLB->item(index);
  return item ? item->data(kEntryRole).toByteArray().toStdString() : std::string();
}

void TForm1::ProcessEvents() { QCoreApplication::processEvents(); }

bool TForm1::IsChecked(int index) {
  const QListWidgetItem* item = ui_->CHLB->item(index);
  return item && item->checkState() == Qt::Checked;
}

bool TForm1::PicturesOn() { return ui_->CheckBox1->isChecked(); }

void TForm1::SetStatus(const std::string& utf8) {
  ui_->Panel1->setText(QString::fromStdString(utf8));
  ui_->Panel1->repaint();
}

void TForm1::AppendLog(const std::string& utf8) {
  ui_->Memo1->appendPlainText(QString::fromStdString(utf8));
}

}  // namespace karvel
