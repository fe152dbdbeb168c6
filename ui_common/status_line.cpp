/*
 * Keeps the whole text and elides it afresh at each paint, so the shown form follows the width and
 * the stored text is never shortened.
 */
#include "ui_common/status_line.h"

#include <QPainter>

namespace ui_common {

StatusLine::StatusLine(QWidget* parent) : QWidget(parent) {
  // All the free width of its row goes to the text.
  QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  policy.setHorizontalStretch(1);
  setSizePolicy(policy);
}

void StatusLine::setText(const QString& text) {
  // An unchanged text skips the immediate repaint below.
  if (text == text_) return;
  text_ = text;
  setToolTip(text_.trimmed().isEmpty() ? QString() : text_);
  // repaint() rather than update(), which would wait for the event loop and show nothing while the
  // caller is busy.
  repaint();
}

QString StatusLine::ShownText() const {
  return fontMetrics().elidedText(text_, Qt::ElideMiddle, contentsRect().width());
}

QSize StatusLine::sizeHint() const { return {0, fontMetrics().height()}; }
QSize StatusLine::minimumSizeHint() const { return {0, fontMetrics().height()}; }

void StatusLine::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::WindowText));
  painter.drawText(contentsRect(), Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                   ShownText());
}

}  // namespace ui_common
