// The status text of a window's bottom panel: right-aligned in the space it
// is given, a text too long for it elided in the middle (a path keeps its
// drive and its file name), the whole text in the tooltip. It never asks for
// more room than nothing, so it cannot push the panel's controls aside or
// keep the window from narrowing.
#pragma once

#include <QString>
#include <QWidget>

namespace ui_common {

class StatusLine : public QWidget {
  Q_OBJECT

 public:
  explicit StatusLine(QWidget* parent = nullptr);

  // The whole text; shown at once (repainted before the call returns).
  void setText(const QString& text);
  QString text() const { return text_; }
  // What fits in the current width: the text or its middle-elided form.
  QString ShownText() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
};

}  // namespace ui_common
