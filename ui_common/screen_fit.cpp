/*
 * Fits windows and dialogs to the available area of a screen, less fixed margins for the frame,
 * and ties two later steps to Qt signals: resizing file dialog columns and running an action once
 * a window is exposed.
 */
#include "ui_common/screen_fit.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QTreeView>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace ui_common {
namespace {

// Before a window manager has framed a window its frame is unknown: leave
// room for a usual title bar and border.
constexpr int kFrameSides = 8;
constexpr int kFrameTitle = 32;

QRect AvailableArea(const QWidget* widget) {
  const QScreen* screen = widget ? widget->screen() : nullptr;
  if (!screen) screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect();
}

}  // namespace

void FitWindowToScreen(QWidget* window) {
  const QRect area = AvailableArea(window);
  // Without a known screen the window keeps its size and place.
  if (area.isEmpty()) return;
  // An area of 1024 by 728 leaves 1008 by 688: a window of 1200 by 700 shrinks to that, unless its
  // minimum size is larger, which wins.
  const QSize room(area.width() - 2 * kFrameSides, area.height() - kFrameTitle - kFrameSides);
  const QSize size = window->size().boundedTo(room).expandedTo(window->minimumSize());
  window->resize(size);
  // QRect::right() is left + width - 1, so at full width the upper limit falls below the lower one
  // (1023 - 8 - 1008 = 7 against 8); std::max keeps the limits in the order std::clamp requires.
  const int x =
      std::clamp(window->x(), area.left() + kFrameSides,
                 std::max(area.left() + kFrameSides, area.right() - kFrameSides - size.width()));
  const int y =
      std::clamp(window->y(), area.top() + kFrameTitle,
                 std::max(area.top() + kFrameTitle, area.bottom() - kFrameSides - size.height()));
  window->move(x, y);
}

void SizeDialogForScreen(QWidget* dialog, const QWidget* parent, QSize wanted) {
  const QRect area = AvailableArea(parent);
  if (!area.isEmpty()) {
    wanted = wanted.boundedTo(
        QSize(area.width() - 2 * kFrameSides, area.height() - kFrameTitle - kFrameSides));
  }
  dialog->resize(wanted.expandedTo(dialog->minimumSizeHint()));
}

void FitFileDialogColumns(QFileDialog* dialog) {
  auto* view = dialog->findChild<QTreeView*>();
  auto* model = dialog->findChild<QFileSystemModel*>();
  // A dialog without these two children is left as it is.
  if (!view || !model) return;
  QObject::connect(model, &QFileSystemModel::directoryLoaded, view, [view] {
    for (int column = 0; column < view->model()->columnCount(); ++column) {
      view->resizeColumnToContents(column);
    }
  });
}

void RunOnceShown(QWidget* window, std::function<void()> action) {
  // A window manager maps the window a little after show(); a window that
  // is never exposed (no manager answers) gets the action after a second.
  constexpr int kIntervalMs = 10;
  constexpr int kMostTries = 100;
  auto* timer = new QTimer(window);
  timer->setInterval(kIntervalMs);
  QObject::connect(
      timer, &QTimer::timeout, window,
      [timer, window = QPointer<QWidget>(window), action = std::move(action), tries = 0]() mutable {
        const QWindow* handle = window ? window->windowHandle() : nullptr;
        // Gives up waiting at the 100th tick: 100 times 10 ms is the second named above.
        if (!(handle && handle->isExposed()) && ++tries < kMostTries) return;
        // Stopped before the action, which may run an event loop of its own (a message box) where
        // further ticks would start it again.
        timer->stop();
        timer->deleteLater();
        if (window) action();
      });
  timer->start();
}

}  // namespace ui_common
