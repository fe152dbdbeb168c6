/*
 * Grabs the window, then paints a pixmap 26 pixels taller: gradient, icon and caption on top, the
 * grab below.
 */
#include "tools/screenshot/caption_strip.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>

namespace {
constexpr int kStripHeight = 26;
constexpr int kIconSize = 18;
}  // namespace

QPixmap WithCaptionStrip(QWidget& window) {
  const QPixmap content = window.grab();
  QPixmap shot(content.width(), content.height() + kStripHeight);
  shot.fill(Qt::white);
  QPainter painter(&shot);
  QLinearGradient gradient(0, 0, content.width(), 0);
  gradient.setColorAt(0, QColor(0x0A, 0x24, 0x6A));
  gradient.setColorAt(1, QColor(0xA6, 0xCA, 0xF0));
  painter.fillRect(0, 0, content.width(), kStripHeight, gradient);
  // Centres the icon in the strip: (26 - 18) / 2 leaves 4 pixels above and below it.
  const int icon_top = (kStripHeight - kIconSize) / 2;
  painter.drawPixmap(6, icon_top, window.windowIcon().pixmap(kIconSize, kIconSize));
  QFont font = window.font();
  font.setBold(true);
  font.setPixelSize(13);
  painter.setFont(font);
  painter.setPen(Qt::white);
  // The caption starts at x = 6 + 18 + 4 = 28, which leaves a gap of 4 after the icon.
  painter.drawText(QRect(6 + kIconSize + 4, 0, content.width(), kStripHeight),
                   Qt::AlignLeft | Qt::AlignVCenter, window.windowTitle());
  painter.drawPixmap(0, kStripHeight, content);
  return shot;
}
