// Window and dialog sizes that fit the screen they open on, whatever the
// scaling: a layout sized in pixels at 96 dots per inch is larger than a
// small or strongly scaled screen.
#pragma once

#include <QSize>
#include <functional>

class QFileDialog;
class QWidget;

namespace ui_common {

// A top-level window about to be shown for the first time: no larger than
// the available area of its screen (with room for a title bar and frame),
// and moved inside that area.
void FitWindowToScreen(QWidget* window);

// A dialog's first size: `wanted`, or as much of it as fits on the screen
// of `parent` (the primary screen without one).
void SizeDialogForScreen(QWidget* dialog, const QWidget* parent, QSize wanted);

// Widens the columns of Qt's own file dialog (name, size, type, date) to
// their contents each time a folder has been read: its defaults cut the type
// and the date.
void FitFileDialogColumns(QFileDialog* dialog);

// Runs `action` once `window` is on the screen (exposed), so that a message
// box it opens stands over the window, not where the window was going to be.
void RunOnceShown(QWidget* window, std::function<void()> action);

}  // namespace ui_common
