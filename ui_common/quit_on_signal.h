// A desktop session ends its programs with SIGTERM (or SIGINT from a
// terminal): turn that into an ordinary close of every window, so that the
// close handlers run (Karvel deletes its staged pictures) and the program
// ends with status 0 instead of dying mid-way.
#pragma once

namespace ui_common {

// Installs the handlers; call once after the QApplication exists.
void QuitOnTerminationSignals();

}  // namespace ui_common
