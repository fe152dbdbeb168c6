// A grabbed window has no frame (a virtual X server runs no window manager),
// yet its caption matters in a screenshot: this draws a plain title bar with
// the window's icon and caption above the grabbed content.
#pragma once

#include <QPixmap>
#include <QWidget>

QPixmap WithCaptionStrip(QWidget& window);
