/*
 * Turns the catalogue build's calls into widget updates, converting its UTF-8 or Windows-1251
 * strings to QString on the way.
 */
#include "exporter/ui/catalogue_list_view.h"

#include <QByteArray>
#include <QListWidget>
#include <QListWidgetItem>

#include "container/text.h"

namespace karvel {

void CatalogueListView::ClearList() { list_.clear(); }

void CatalogueListView::AppendEntry(const std::string& entry_cp1251) {
  auto* item = new QListWidgetItem(QString::fromStdString(container::Cp1251ToUtf8(entry_cp1251)));
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
  item->setCheckState(Qt::Unchecked);
  // The shown text is a converted copy; the original bytes stay with the item, so they can be read
  // back without a reverse conversion.
  item->setData(kEntryRole,
                QByteArray(entry_cp1251.data(), static_cast<qsizetype>(entry_cp1251.size())));
  list_.addItem(item);
}

void CatalogueListView::SetCaption(const std::string& caption_utf8) {
  window_.setWindowTitle(QString::fromStdString(caption_utf8));
}

void CatalogueListView::ShowNotice(const std::string& text_utf8) {
  notice_(QString::fromStdString(text_utf8));
}

}  // namespace karvel
