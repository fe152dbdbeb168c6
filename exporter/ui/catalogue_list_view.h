// What the catalogue build shows, put into the window's controls: the check
// list, the window's caption, the notice box and the check-all button.
#pragma once

#include <QString>
#include <functional>
#include <string>
#include <utility>

#include "exporter/core/views.h"

class QListWidget;
class QWidget;

namespace karvel {

// The role of a check-list item that holds its entry's Windows-1251 bytes.
inline constexpr int kEntryRole = Qt::UserRole;

class CatalogueListView : public CatalogueView {
 public:
  // notice: shows a text and returns once the user has dismissed it;
  // check_all: what the check-all button does.
  CatalogueListView(QListWidget& list, QWidget& window, std::function<void(const QString&)> notice,
                    std::function<void()> check_all)
      : list_(list),
        window_(window),
        notice_(std::move(notice)),
        check_all_(std::move(check_all)) {}

  void ClearList() override;
  void AppendEntry(const std::string& entry_cp1251) override;
  void SetCaption(const std::string& caption_utf8) override;
  void ShowNotice(const std::string& text_utf8) override;
  void CheckAll() override { check_all_(); }

 private:
  QListWidget& list_;
  QWidget& window_;
  std::function<void(const QString&)> notice_;
  std::function<void()> check_all_;
};

}  // namespace karvel
